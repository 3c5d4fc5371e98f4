#include "window/open_folder.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/path_text.h"
#include "settings/settings.h"

extern char** environ;

namespace {

bool IsProgram(const std::string& File) {
    struct stat St {};
    return stat(File.c_str(), &St) == 0 && S_ISREG(St.st_mode) && access(File.c_str(), X_OK) == 0;
}

// The opener may run for as long as the file manager does: a detached thread waits for it so
// that the window never blocks and no zombie is left behind.
void ReapLater(pid_t Pid) {
    try {
        std::thread([Pid] {
            while (waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until the program ends; better than waiting.
    }
}

}  // namespace

std::optional<std::string> FindOpener(std::string_view SearchPath) {
    for (const char* Name : {"xdg-open", "kfmclient", "gnome-open"}) {
        std::string_view Rest = SearchPath;
        while (true) {
            const size_t Colon = Rest.find(':');
            const std::string_view Dir = Rest.substr(0, Colon);
            if (!Dir.empty() && Dir.front() == '/') {
                std::string File(WithoutTrailingSlash(Dir));
                File += '/';
                File += Name;
                if (IsProgram(File)) return File;
            }
            if (Colon == std::string_view::npos) break;
            Rest.remove_prefix(Colon + 1);
        }
    }
    return std::nullopt;
}

bool OpenDocument(const std::string& Path) {
    struct stat St {};
    if (Path.empty() || stat(Path.c_str(), &St) != 0 ||
        !(S_ISREG(St.st_mode) || S_ISDIR(St.st_mode)))
        return false;
    const char* SearchPath = getenv("PATH");
    const std::optional<std::string> Opener = FindOpener(SearchPath ? SearchPath : "");
    if (!Opener) return false;

    // An argument vector, no shell: blanks, quotes or ";" in the folder name stay one argument.
    std::string Arg0 = *Opener;
    std::string Arg1 = Path;
    char* Argv[] = {Arg0.data(), Arg1.data(), nullptr};
    pid_t Pid = 0;
    if (posix_spawn(&Pid, Opener->c_str(), nullptr, nullptr, Argv, environ) != 0) return false;
    ReapLater(Pid);
    return true;
}

std::optional<std::string> OpenDataFolder(const std::string& DataDir,
                                          const std::string& DocumentsDir) {
    std::string Folder(WithoutTrailingSlash(DataDir));
    if (OpenDocument(Folder)) return Folder;
    Folder = WithoutTrailingSlash(MakerDir(DocumentsDir));
    if (OpenDocument(Folder)) return Folder;
    return std::nullopt;
}

std::string OpenFolderHint(const std::string& DataDir) {
    return "Open: " + DataDir;
}
