/*
 * Checks how a connection key becomes one folder name and where a meter's data folder sits below
 * the documents folder.
 */
#include "link/data_dir.h"

#include <gtest/gtest.h>

#include <string>

// Slashes and NUL bytes become underscores, so a key can't climb out of its folder. The names "",
// "." and ".." get a leading underscore, while "..." and other dotted names stay as typed.
TEST(ConnectionFolderName, KeepsTheKeyAsOneFolderName) {
    using namespace std::string_literals;
    struct Case {
        std::string Key, Folder;
    } const Cases[] = {
        {"192.168.1.254", "192.168.1.254"},
        {"meter.local", "meter.local"},
        {"fe80::1%eth0", "fe80::1%eth0"},  // the colons of IPv6 stay
        {"my meter ", "my meter "},        // blanks stay as typed
        {"DEV_5", "DEV_5"},
        {"a/b", "a_b"},
        {"../../x", ".._.._x"},
        {"/etc", "_etc"},
        {"x/", "x_"},
        {"a\0b"s, "a_b"},
        {"", "_"},
        {".", "_."},
        {"..", "_.."},
        {"...", "..."},
        {".hidden", ".hidden"},
    };
    for (const auto& C : Cases) EXPECT_EQ(ConnectionFolderName(C.Key), C.Folder) << C.Key;
}

// A documents path with or without a trailing slash gives the same result. The result ends in a
// slash, and a device path such as "/dev/ttyUSB0" becomes the single folder "_dev_ttyUSB0".
TEST(MeterDataDir, PutsModelAndConnectionBelowTheMakerFolder) {
    EXPECT_EQ(MeterDataDir("/home/u/Documents/", "ZMT3", "10.0.0.7"),
              "/home/u/Documents/Tarv Quorvin Service/ZMT3/10.0.0.7/");
    EXPECT_EQ(MeterDataDir("/home/u/Documents", "ZMT1", "/dev/ttyUSB0"),
              "/home/u/Documents/Tarv Quorvin Service/ZMT1/_dev_ttyUSB0/");
    EXPECT_EQ(MeterDataDir("/tmp/Documents/", "ZMT3", ".."),
              "/tmp/Documents/Tarv Quorvin Service/ZMT3/_../");
}
