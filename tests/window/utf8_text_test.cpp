/*
 * Checks that ValidUtf8 leaves well-formed UTF-8 alone and replaces each byte where decoding
 * breaks with U+FFFD. A cut two-byte sequence therefore costs one replacement and a cut three-byte
 * sequence two. Every result must also pass GLib's g_utf8_validate.
 */
#include "window/utf8_text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// U+FFFD encoded as UTF-8, the text each broken byte turns into.
const std::string Fffd = "\xEF\xBF\xBD";

TEST(ValidUtf8, RepairsOnlyWhatIsBroken) {
    struct Case {
        const char* Name;
        std::string In, Want;
    };
    const Case Cases[] = {
        {"ascii and controls", "a\r\nb\tc", "a\r\nb\tc"},
        {"two to four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // One U+FFFD for every byte at which the text breaks, also at its end.
        {"Latin-1 letters", "QX4.\xC4\xD6", "QX4." + Fffd + Fffd},
        {"Latin-1 letter before more text", "Caf\xE9 bar", "Caf" + Fffd + " bar"},
        {"cut at the end, 1 of 2", "ab\xC3", "ab" + Fffd},
        {"cut at the end, 2 of 3", "ab\xE2\x82", "ab" + Fffd + Fffd},
        {"cut before more text", "x\xE2\x82, GCC", "x" + Fffd + Fffd + ", GCC"},
        {"stray continuation", "a\x80z", "a" + Fffd + "z"},
        {"never a lead byte", "\xC0\xAF\xFF", Fffd + Fffd + Fffd},
        {"overlong three bytes", "\xE0\x80\xAF", Fffd + Fffd + Fffd},
        {"surrogate", "\xED\xA0\x80", Fffd + Fffd + Fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", Fffd + Fffd + Fffd + Fffd},
        {"empty", "", ""},
    };
    for (const Case& C : Cases) {
        const std::string Got = ValidUtf8(C.In);
        EXPECT_EQ(Got, C.Want) << C.Name;
        // Passing the length explicitly makes GLib check the whole string, including the empty
        // case.
        EXPECT_TRUE(g_utf8_validate(Got.data(), static_cast<gssize>(Got.size()), nullptr))
            << C.Name;
    }
}

}  // namespace
