#pragma once
// Showing the data folder in the desktop's file manager, and the menu hint that names it.
#include <optional>
#include <string>
#include <string_view>

// The full path of the first opener program on SearchPath (a PATH value), trying "xdg-open",
// then "kfmclient", then "gnome-open", each through the whole path before the next. Only absolute
// folders are searched: an empty or relative entry would run a program from the working folder.
std::optional<std::string> FindOpener(std::string_view SearchPath);

// The document opener: false when Path is neither an existing file nor an existing folder, or no
// opener is on PATH. Otherwise the opener is started with Path as its one argument, without a
// shell and without waiting for it, and the result is true.
bool OpenDocument(const std::string& Path);

// Opens DataDir, or when that fails the maker folder under DocumentsDir. Both come with their
// trailing "/". Gives the folder handed to an opener, none when neither could be shown.
std::optional<std::string> OpenDataFolder(const std::string& DataDir,
                                          const std::string& DocumentsDir);

// The hint of the open-folder menu item.
std::string OpenFolderHint(const std::string& DataDir);
