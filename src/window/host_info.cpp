/*
 * Reads the operating system's display name and the C library version for the about box.
 * OsPrettyName uses the os-release file when it exists as a regular file, scanning it line by line
 * and unquoting the PRETTY_NAME value; otherwise it takes the issue file's first line. Either
 * result then passes through RemoveAll, which strips getty escapes and line ends.
 */
#include "window/host_info.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace {

// Copies the text between matches into a new string, so S is scanned once instead of erased in
// place; the search resumes after each match, so overlapping matches are not both removed.
void RemoveAll(std::string& S, std::string_view What) {
    std::string Out;
    Out.reserve(S.size());
    std::size_t From = 0;
    for (std::size_t At; (At = S.find(What, From)) != std::string::npos; From = At + What.size()) {
        Out.append(S, From, At - From);
    }
    Out.append(S, From);
    S = std::move(Out);
}

// os-release lines are shell assignments: KEY=value, the value optionally in double quotes
// (where a backslash escapes $ " \ `) or single quotes (taken literally).
std::string UnquoteOsReleaseValue(std::string_view V) {
    // Trailing blanks and the carriage return of a CRLF file are dropped first, so a closing quote
    // becomes the last character.
    while (!V.empty() && (V.back() == ' ' || V.back() == '\t' || V.back() == '\r')) {
        V.remove_suffix(1);
    }
    // An unquoted value, mismatched quotes, or a lone quote of size 1 is returned as it stands.
    if (V.size() < 2 || V.front() != V.back() || (V.front() != '"' && V.front() != '\'')) {
        return std::string(V);
    }
    const bool Double = V.front() == '"';
    V = V.substr(1, V.size() - 2);
    if (!Double) return std::string(V);
    std::string Out;
    for (std::size_t I = 0; I < V.size(); ++I) {
        if (V[I] == '\\' && I + 1 < V.size() &&
            std::string_view("$\"\\`").find(V[I + 1]) != std::string_view::npos) {
            ++I;
        }
        Out += V[I];
    }
    return Out;
}

std::string PrettyNameFromOsRelease(const std::string& Path) {
    std::string Name;
    std::ifstream In(Path);
    std::string Line;
    while (std::getline(In, Line)) {
        std::string_view L(Line);
        const auto First = L.find_first_not_of(" \t");
        if (First == std::string_view::npos) continue;
        L.remove_prefix(First);
        constexpr std::string_view Key = "PRETTY_NAME=";
        // Every matching line overwrites Name, so the last PRETTY_NAME in the file wins; a file
        // without one gives an empty text.
        if (L.substr(0, Key.size()) == Key) Name = UnquoteOsReleaseValue(L.substr(Key.size()));
    }
    return Name;
}

}  // namespace

std::string OsPrettyName(const std::string& OsReleasePath, const std::string& IssuePath) {
    std::string Name;
    std::error_code Ec;
    // The error_code overload turns a missing or inaccessible path into false instead of an
    // exception.
    if (std::filesystem::is_regular_file(OsReleasePath, Ec)) {
        Name = PrettyNameFromOsRelease(OsReleasePath);
    } else {
        std::ifstream In(IssuePath);
        // If the issue file cannot be opened, getline fails and Name stays empty, so the result is
        // a single blank.
        std::getline(In, Name);
        Name += ' ';
    }
    for (const std::string_view Noise : {"\\n", "\\l", "\r", "\n"}) RemoveAll(Name, Noise);
    return Name;
}

std::string LibcVersionText() {
#if defined(__GLIBC__)
    // Only on glibc is the runtime version asked for; other C libraries give an empty text.
    return gnu_get_libc_version();
#else
    return {};
#endif
}
