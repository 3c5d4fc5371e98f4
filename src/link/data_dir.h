#pragma once
// Where a meter's measurement files go once the meter is known: one folder per model and per
// connection below the maker folder in the user's documents.
#include <string>
#include <string_view>

// The connection key (the address text the user typed, or "DEV_<address>" over RTU) as exactly
// one folder name. The text is the user's, so it must not climb out of the model folder or open
// nested folders: "/" and NUL become "_", and "", "." and ".." get a leading "_". Everything else
// stays as typed, blanks and the colons of IPv6 addresses included.
std::string ConnectionFolderName(std::string_view Key);

// DocumentsDir + "Tarv Quorvin Service/" + Model + "/" + ConnectionFolderName(Key) + "/".
// DocumentsDir may end with "/" or not.
std::string MeterDataDir(std::string_view DocumentsDir, std::string_view Model,
                         std::string_view Key);
