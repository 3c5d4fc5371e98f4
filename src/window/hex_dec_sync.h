#pragma once
// A hexadecimal edit and its decimal spin edit on the communication tab, as a model without
// widgets. The widget code forwards the three events (text changed, value changed, key pressed)
// and applies what comes back; the model mirrors both controls, so an update that the widgets
// echo back as a change event is recognised and answered with nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct THexPairSpec {
    int32_t MinValue;
    int32_t MaxValue;
    int HexDigits;  // zero padding of the text the spin edit writes
    int MaxLength;  // the edit's length limit in characters, 0 = none
};

inline constexpr THexPairSpec DevHEDPair{0, 255, 2, 6};   // DevHED / devSPE
inline constexpr THexPairSpec Edit4Pair{0, 255, 2, 6};    // Edit4 / funcSPE
inline constexpr THexPairSpec Edit5Pair{0, 65535, 4, 0};  // Edit5 / regSPE
inline constexpr THexPairSpec Edit6Pair{0, 65535, 4, 0};  // Edit6 / dataSPE

// Backspace (8) and the hexadecimal digits in either case; nothing else reaches a hex edit.
bool HexKeyAccepted(char Key);
// The key-press rule of the four edits: a refused key becomes character 0, which discards it.
void FilterHexKey(char& Key);

// An unsigned hexadecimal number of at most 64 bits (leading zeros do not count), no prefix, no
// blanks; the result is its low 32 bits taken as a signed number, so "FFFFFFFF" reads as -1.
// Empty text, any other character, or more than 64 bits: no number.
std::optional<int32_t> ReadHexText(std::string_view Text);

// What a spin edit makes of a value set from code.
int32_t LimitToPair(const THexPairSpec& Spec, int32_t Value);

// Upper-case digits, zero-padded to the pair's width: 10 -> "0A", 4096 -> "1000".
std::string HexPairText(const THexPairSpec& Spec, int32_t Value);

// Changes for the widgets to apply; an empty member leaves that control alone.
struct THexDecUpdate {
    std::optional<int32_t> SpinValue;
    std::optional<std::string> EditText;
    bool Empty() const { return !SpinValue && !EditText; }
};

class THexDecSync {
  public:
    // Value is limited to the range; the edit's text starts as the value's hex text.
    THexDecSync(const THexPairSpec& Spec, int32_t Value);

    // The spin edit's value changed. While the edit is the window's active control the user is
    // typing in it and its text stays as typed; otherwise it gets the value's hex text.
    THexDecUpdate SpinChanged(int32_t Value, bool EditActive);
    // The edit's text changed. A readable number goes into the spin edit (limited to its range)
    // and then the spin edit's rule runs. Text that holds no number leaves the spin edit as it is.
    THexDecUpdate EditChanged(std::string_view Text, bool EditActive);

    int32_t Value() const { return FValue; }
    const std::string& Text() const { return FText; }
    const THexPairSpec& Spec() const { return FSpec; }

  private:
    THexPairSpec FSpec;
    int32_t FValue;
    std::string FText;
};
