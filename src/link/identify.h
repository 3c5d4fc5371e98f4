#pragma once
// The identification of the meter at the start of a link run.
#include <string>

class TLinkExchange;

// Reads the meter's identification blocks over X and fills the run's ModuleType, NetInfo and
// DataDir (X.Results()) from them, posting what it found in the run's name. HostText, the address
// field's text when the link was made, keys the data folder. True when the main unit is a ZMT3,
// which selects the blocks of every poll of the run.
bool IdentifyMeter(TLinkExchange& X, const std::string& HostText);
