#pragma once
// Texts handed to the toolkit must be valid UTF-8, but some of ours are not: a byte limit can cut
// a character in two, and a system file may be in another encoding.
#include <string>
#include <string_view>

// Text as valid UTF-8: a character cut short (its lead byte with fewer continuation bytes than it
// announces) is dropped, and every other byte that does not belong to a well-formed character
// becomes U+FFFD. Valid text comes back unchanged.
std::string ValidUtf8(std::string_view Text);
