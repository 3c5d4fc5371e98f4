#pragma once
// Folder names as texts: the program's folders end with "/" so that a file name can be appended,
// while the user's (HOME, PATH entries, a folder handed to the file manager) may come either way.
#include <string>
#include <string_view>

// Dir with one "/" at its end ("" gives "/").
std::string WithTrailingSlash(std::string_view Dir);
// Dir without the one "/" at its end, if it has one.
std::string_view WithoutTrailingSlash(std::string_view Dir);
