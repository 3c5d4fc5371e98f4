/*
 * Builds the about-box text: the version block and toolkit line, joined by a blank line and cut by
 * CutVersionText, then compiler and target on one line, OS and libc on the next, three line breaks
 * and the help text.
 */
#include "window/about_text.h"

#include "window/host_info.h"
#include "window/versioninfo.h"

std::string ComposeAboutText(const TAboutParts& Parts) {
    std::string Text = CutVersionText(Parts.VersionBlock + "\n\n" + Parts.ToolkitVersion);
    Text += ", " + Parts.CompilerVersion + ", " + Parts.TargetPlatform + "\n";
    Text += Parts.OsName + ", libc: " + Parts.LibcVersion + "\n\n\n";
    Text += Parts.HelpText;
    return Text;
}

TAboutParts CurrentAboutParts(std::string_view HelpText) {
    return TAboutParts{VersionBlock(),       ToolkitVersionText(), CompilerVersionText(),
                       TargetPlatformText(), OsPrettyName(),       LibcVersionText(),
                       std::string(HelpText)};
}
