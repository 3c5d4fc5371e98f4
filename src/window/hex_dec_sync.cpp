#include "window/hex_dec_sync.h"

#include <algorithm>
#include <charconv>

namespace {

int HexDigitValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

}  // namespace

bool HexKeyAccepted(char Key) {
    return Key == 8 || HexDigitValue(Key) >= 0;
}

void FilterHexKey(char& Key) {
    if (!HexKeyAccepted(Key)) Key = 0;
}

std::optional<int32_t> ReadHexText(std::string_view Text) {
    if (Text.empty()) return std::nullopt;
    uint64_t V = 0;
    int Significant = 0;
    for (char C : Text) {
        const int D = HexDigitValue(C);
        if (D < 0) return std::nullopt;
        if (V == 0 && D == 0) continue;
        if (++Significant > 16) return std::nullopt;
        V = (V << 4) | static_cast<uint64_t>(D);
    }
    return static_cast<int32_t>(static_cast<uint32_t>(V));
}

int32_t LimitToPair(const THexPairSpec& Spec, int32_t Value) {
    return std::clamp(Value, Spec.MinValue, Spec.MaxValue);
}

std::string HexPairText(const THexPairSpec& Spec, int32_t Value) {
    char Buf[16];
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, static_cast<uint32_t>(Value), 16);
    std::string Digits(Buf, R.ptr);
    std::transform(Digits.begin(), Digits.end(), Digits.begin(),
                   [](char C) { return C >= 'a' && C <= 'f' ? static_cast<char>(C - 32) : C; });
    if (static_cast<int>(Digits.size()) < Spec.HexDigits)
        Digits.insert(0, static_cast<size_t>(Spec.HexDigits) - Digits.size(), '0');
    return Digits;
}

THexDecSync::THexDecSync(const THexPairSpec& Spec, int32_t Value)
    : FSpec(Spec), FValue(LimitToPair(Spec, Value)), FText(HexPairText(Spec, FValue)) {}

THexDecUpdate THexDecSync::SpinChanged(int32_t Value, bool EditActive) {
    THexDecUpdate U;
    const int32_t V = LimitToPair(FSpec, Value);
    // A spin edit reports only real changes: the same value is our own update coming back.
    if (V == FValue) return U;
    FValue = V;
    if (EditActive) return U;
    std::string T = HexPairText(FSpec, FValue);
    if (T != FText) {
        FText = T;
        U.EditText = std::move(T);
    }
    return U;
}

THexDecUpdate THexDecSync::EditChanged(std::string_view Text, bool EditActive) {
    FText = std::string(Text);
    const std::optional<int32_t> N = ReadHexText(Text);
    if (!N) return {};
    const int32_t Before = FValue;
    THexDecUpdate U = SpinChanged(*N, EditActive);
    if (FValue != Before) U.SpinValue = FValue;
    return U;
}
