#pragma once
// Where the program runs, for the about box. No length limit on these texts.
#include <string>

// The PRETTY_NAME of the os-release file, else the first line of the issue file and a blank;
// getty escapes ("\n", "\l") and line ends removed. Missing or unreadable files never throw.
std::string OsPrettyName(const std::string& OsReleasePath = "/etc/os-release",
                         const std::string& IssuePath = "/etc/issue");

// The C library's own version text, e.g. "2.36".
std::string LibcVersionText();
