#pragma once
// Start-up option parsing, kept free of settings so that the matching rules can be tested alone.
// Arguments are the ones after the program name.
//
// Forms: "-x value" / "-name value" (value = next argument unless it begins with "-"), and
// "--x=value" / "--name=value" (no "=" means an empty value; the next argument is never taken).
// In a one-dash argument "=" is part of the name. Letters and names compare without ASCII case.
// The letter is searched first, from the last argument back; the name only when the letter occurs
// nowhere. Nothing is consumed: "-t -m" gives t an empty value and still turns m on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct OptionMatch {
    bool Found = false;
    std::string Value;  // empty when the option carries no value
};

OptionMatch FindOption(const std::vector<std::string>& Args, char Letter, std::string_view Name);

// A switch counts in every form, with or without a value ("--conn=x" too).
bool HasOption(const std::vector<std::string>& Args, char Letter, std::string_view Name);

// Whole number: leading blanks/tabs, optional sign, then decimal digits or a base prefix
// ("$", "x", "0x" hex; "%" binary; "&" octal). Anything else, trailing text included, and anything
// outside the int32 range gives Fallback.
int32_t ParseOptionNumber(std::string_view Text, int32_t Fallback);
