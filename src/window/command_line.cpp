/*
 * Matches start-up options by scanning the arguments from last to first, so a repeated option's
 * last occurrence wins, and parses option numbers with their base prefixes. Each argument is split
 * into dash form, name and inline value, and names compare without ASCII case; FindOption tries
 * the one-letter name over all arguments before the long name.
 */
#include "window/command_line.h"

#include <limits>
#include <optional>

namespace {

char LowerAscii(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

bool SameNoCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
    return true;
}

struct OptionArg {
    std::string_view Name;
    bool TwoDash = false;
    std::string_view InlineValue;  // two-dash form only
};

// A lone "-" or anything not starting with "-" is no option. "--port=502" gives name "port" and
// value "502"; "-a=1" gives name "a=1", which no letter matches.
std::optional<OptionArg> ParseOptionArg(std::string_view Arg) {
    if (Arg.size() < 2 || Arg[0] != '-') return std::nullopt;
    OptionArg Opt;
    if (Arg[1] == '-') {
        Opt.TwoDash = true;
        std::string_view Rest = Arg.substr(2);
        size_t Eq = Rest.find('=');
        Opt.Name = Rest.substr(0, Eq);
        if (Eq != std::string_view::npos) Opt.InlineValue = Rest.substr(Eq + 1);
    } else {
        Opt.Name = Arg.substr(1);
    }
    return Opt;
}

std::optional<OptionMatch> SearchFromLast(const std::vector<std::string>& Args,
                                          std::string_view Wanted) {
    for (size_t I = Args.size(); I-- > 0;) {
        auto Opt = ParseOptionArg(Args[I]);
        if (!Opt || !SameNoCase(Opt->Name, Wanted)) continue;
        OptionMatch M{true, {}};
        if (Opt->TwoDash) {
            M.Value = std::string(Opt->InlineValue);
        } else if (I + 1 < Args.size() && !Args[I + 1].starts_with('-')) {
            M.Value = Args[I + 1];
        }
        return M;
    }
    return std::nullopt;
}

int DigitValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'z') return C - 'a' + 10;
    if (C >= 'A' && C <= 'Z') return C - 'A' + 10;
    // 99 is at least any base used here, so a non-digit fails the D >= Base check below.
    return 99;
}

}  // namespace

OptionMatch FindOption(const std::vector<std::string>& Args, char Letter, std::string_view Name) {
    if (auto M = SearchFromLast(Args, std::string_view(&Letter, 1))) return *M;
    if (auto M = SearchFromLast(Args, Name)) return *M;
    return {};
}

bool HasOption(const std::vector<std::string>& Args, char Letter, std::string_view Name) {
    return FindOption(Args, Letter, Name).Found;
}

int32_t ParseOptionNumber(std::string_view Text, int32_t Fallback) {
    size_t Pos = 0;
    while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t')) ++Pos;
    bool Negative = false;
    if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-')) {
        Negative = Text[Pos] == '-';
        ++Pos;
    }
    int Base = 10;
    std::string_view Rest = Text.substr(Pos);
    // Examples: "$1F", "x1F" and "0x1F" give 31, "%101" gives 5, "&17" gives 15; a blank after the
    // prefix or at the end fails as a non-digit.
    if (Rest.starts_with('$') || Rest.starts_with('x')) {
        Base = 16;
        Rest.remove_prefix(1);
    } else if (Rest.starts_with("0x")) {
        Base = 16;
        Rest.remove_prefix(2);
    } else if (Rest.starts_with('%')) {
        Base = 2;
        Rest.remove_prefix(1);
    } else if (Rest.starts_with('&')) {
        Base = 8;
        Rest.remove_prefix(1);
    }
    if (Rest.empty()) return Fallback;

    // One past INT32_MAX is the most a negative number may reach; stop accumulating beyond it so
    // that a long digit string cannot wrap back into range.
    constexpr uint64_t Limit = uint64_t{std::numeric_limits<int32_t>::max()} + 1;
    uint64_t Magnitude = 0;
    for (char C : Rest) {
        int D = DigitValue(C);
        if (D >= Base) return Fallback;
        Magnitude = Magnitude * Base + static_cast<uint64_t>(D);
        // Magnitude is at most 2^31 before each multiplication and Base at most 16, so the product
        // never overflows uint64.
        if (Magnitude > Limit) return Fallback;
    }
    if (Negative) return static_cast<int32_t>(-static_cast<int64_t>(Magnitude));
    // "-2147483648" gives INT32_MIN, but "2147483648" exceeds INT32_MAX and gives Fallback.
    if (Magnitude == Limit) return Fallback;
    return static_cast<int32_t>(Magnitude);
}
