#pragma once
// Texts handed to the toolkit must be valid UTF-8, but some of ours are not: a byte limit can cut
// a character in two, and a system file may be in another encoding.
#include <string>
#include <string_view>

// Text as valid UTF-8, as GLib repairs it: the byte at which the text stops being well-formed
// becomes one U+FFFD and reading goes on with the next byte, so a Latin-1 letter shows as one
// U+FFFD and a character cut to two of its three bytes as two; no letter vanishes without a
// trace. Valid text comes back unchanged.
std::string ValidUtf8(std::string_view Text);
