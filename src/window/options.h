#pragma once
// The program's options: the command line applied to the settings, the help text that lists
// them, and the defaults they start from. The values themselves live in settings/settings.h,
// below the link and the writer that read them.
#include <string>
#include <vector>

#include "settings/settings.h"

extern std::string HelpText;

// Sets every setting to its default, records StartTime and the default data folder.
void InitSettings();

struct StartSwitches {
    bool Connect = false;   // c / conn
    bool Minimize = false;  // m / min
    bool NoComm = false;    // n / nocomm
    bool Help = false;      // ? / help
};

// Applies the value options and the rtu switch from the arguments after the program name and
// returns the start-up switches. Unreadable numbers give their fallback; empty values change
// nothing. SavePeriod is left unclamped: the clamp comes after the help box.
StartSwitches ApplyCommandLine(const std::vector<std::string>& Args);

// Below -1 becomes 5, above 3599 becomes 3599; -1 (no saving), 0 and 1..3599 stay.
void ClampSavePeriod();
