/*
 * Joins the maker folder, the model and the key, turned into one folder name, into a meter's data
 * folder path that ends in "/".
 */
#include "link/data_dir.h"

#include "settings/settings.h"

std::string ConnectionFolderName(std::string_view Key) {
    // For example, ".." becomes "_..", and "a/b" below becomes "a_b".
    if (Key.empty() || Key == "." || Key == "..") return "_" + std::string(Key);
    std::string Name(Key);
    for (char& C : Name)
        if (C == '/' || C == '\0') C = '_';
    return Name;
}

std::string MeterDataDir(std::string_view DocumentsDir, std::string_view Model,
                         std::string_view Key) {
    std::string Dir = MakerDir(DocumentsDir);
    Dir += Model;
    Dir += '/';
    Dir += ConnectionFolderName(Key);
    Dir += '/';
    return Dir;
}
