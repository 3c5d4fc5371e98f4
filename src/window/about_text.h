#pragma once
// The text of the about box, composed apart from the widgets so that it can be checked.
#include <string>
#include <string_view>

struct TAboutParts {
    std::string VersionBlock;
    std::string ToolkitVersion;
    std::string CompilerVersion;
    std::string TargetPlatform;
    std::string OsName;
    std::string LibcVersion;
    std::string HelpText;
};

// Only the version block with the toolkit line is cut to 255 bytes; the rest is joined whole.
std::string ComposeAboutText(const TAboutParts& Parts);

// Gathers the parts from the version information, the build and the host.
TAboutParts CurrentAboutParts(std::string_view HelpText);
