#pragma once
// What a test borrows from the machine and gives back when it ends: a folder of its own under
// /tmp, and HOME pointed somewhere else.
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "settings/settings.h"

// A fresh folder /tmp/<Prefix>XXXXXX, removed with all it holds when it goes. A folder that
// cannot be made throws, which fails the test that asked for it.
class TTempFolder {
  public:
    explicit TTempFolder(const std::string& Prefix) {
        std::string pattern = "/tmp/" + Prefix + "XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        Root = pattern;
    }
    ~TTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return Root; }

  private:
    std::filesystem::path Root;
};

// HOME for the data folders the program derives from it, put back (unset if it was) when it
// goes. The documents folder is looked up once and cached, so the cache goes both times too.
class TScopedHome {
  public:
    explicit TScopedHome(const std::filesystem::path& Home) {
        if (const char* old = getenv("HOME")) Old = old;
        setenv("HOME", Home.c_str(), 1);
        ResetDocumentsDirForTest();
    }
    ~TScopedHome() {
        if (Old)
            setenv("HOME", Old->c_str(), 1);
        else
            unsetenv("HOME");
        ResetDocumentsDirForTest();
    }
    TScopedHome(const TScopedHome&) = delete;
    TScopedHome& operator=(const TScopedHome&) = delete;

  private:
    std::optional<std::string> Old;
};
