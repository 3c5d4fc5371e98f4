#include "window/utf8_text.h"

#include <cstdint>

namespace {

bool IsContinuation(unsigned char C) {
    return (C & 0xC0) == 0x80;
}

// The well-formed byte sequences of RFC 3629: the second byte's range depends on the lead byte,
// which rules out overlong forms, surrogates and code points above U+10FFFF.
struct TLeadRule {
    int Length;  // bytes of the whole character; 0 = not a lead byte
    unsigned char SecondMin, SecondMax;
};

TLeadRule RuleOf(unsigned char Lead) {
    if (Lead < 0x80) return {1, 0, 0};
    if (Lead >= 0xC2 && Lead <= 0xDF) return {2, 0x80, 0xBF};
    if (Lead == 0xE0) return {3, 0xA0, 0xBF};
    if (Lead == 0xED) return {3, 0x80, 0x9F};
    if (Lead >= 0xE1 && Lead <= 0xEF) return {3, 0x80, 0xBF};
    if (Lead == 0xF0) return {4, 0x90, 0xBF};
    if (Lead >= 0xF1 && Lead <= 0xF3) return {4, 0x80, 0xBF};
    if (Lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

}  // namespace

std::string ValidUtf8(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    size_t I = 0;
    while (I < Text.size()) {
        const auto Lead = static_cast<unsigned char>(Text[I]);
        const TLeadRule Rule = RuleOf(Lead);
        if (Rule.Length == 1) {
            Out += Text[I++];
            continue;
        }
        if (Rule.Length == 0) {
            Out += Replacement;
            ++I;
            continue;
        }
        // How many of the announced continuation bytes are there and in range.
        size_t Good = 1;
        while (Good < size_t(Rule.Length) && I + Good < Text.size()) {
            const auto C = static_cast<unsigned char>(Text[I + Good]);
            const bool InRange =
                Good == 1 ? C >= Rule.SecondMin && C <= Rule.SecondMax : IsContinuation(C);
            if (!InRange) break;
            ++Good;
        }
        if (Good == size_t(Rule.Length)) {
            Out.append(Text.substr(I, Good));
        } else {
            const bool CutShort = I + Good == Text.size() ||
                                  !IsContinuation(static_cast<unsigned char>(Text[I + Good]));
            if (!CutShort) Out += Replacement;
            // A cut character goes whole; a malformed one as far as it looked well-formed. The
            // byte that broke it is read anew as the start of what follows.
        }
        I += Good;
    }
    return Out;
}
