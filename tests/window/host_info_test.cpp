/*
 * Tests OsPrettyName and the libc version text that feeds the about text. OsPrettyName returns the
 * PRETTY_NAME value from an os-release file or, failing that, the first line of an issue file.
 * Each test writes its files into a fresh temporary folder named from the run's random seed and
 * the test's name, so separate tests and runs never share files. The folder is removed again after
 * each test.
 */
#include "window/host_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "window/about_text.h"

namespace {

namespace fs = std::filesystem;

class HostInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir =
            fs::temp_directory_path() /
            ("zmtx_host_info_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Replaces the file on every call, so one loop can reuse a name. It returns the full path.
    std::string Write(const std::string& Name, const std::string& Content) {
        std::ofstream(Dir / Name, std::ios::binary) << Content;
        return (Dir / Name).string();
    }
    std::string OsRelease() const { return (Dir / "os-release").string(); }
    std::string Issue() const { return (Dir / "issue").string(); }

    fs::path Dir;
};

TEST_F(HostInfoTest, PrettyNameFromOsRelease) {
    const struct {
        std::string Content;
        std::string Expected;
    } Cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Arch Linux\n", "Arch Linux"},
        {"PRETTY_NAME='Single Quoted \\\"raw\\\"'\n", "Single Quoted \\\"raw\\\""},
        {"PRETTY_NAME=\"Escaped \\\"quote\\\" and \\\\ and \\$HOME\"\n",
         "Escaped \"quote\" and \\ and $HOME"},
        // Only the exact key counts, wherever the look-alike stands.
        {"PRETTY_NAME=\"Real\"\nOLD_PRETTY_NAME=\"Old\"\nPRETTY_NAME_X=\"Other\"\n", "Real"},
        {"OLD_PRETTY_NAME=\"Old\"\n#PRETTY_NAME=\"Comment\"\n", ""},
        {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", "Second"},
        {"PRETTY_NAME=\"Windows line ends\"\r\nID=x\r\n", "Windows line ends"},
        {"PRETTY_NAME=\"No final line end\"", "No final line end"},
        {"PRETTY_NAME=\"\"\n", ""},
        {"PRETTY_NAME=\"Getty \\\\n noise\"\n", "Getty  noise"},
        {"", ""},
    };
    for (const auto& C : Cases) {
        Write("os-release", C.Content);
        // The issue file is present but must be ignored whenever os-release is a readable file,
        // even one without PRETTY_NAME.
        Write("issue", "Not used\n");
        EXPECT_EQ(OsPrettyName(OsRelease(), Issue()), C.Expected) << C.Content;
    }
}

TEST_F(HostInfoTest, SymbolicLinkToOsReleaseIsFollowed) {
    const std::string Target = Write("real-os-release", "PRETTY_NAME=\"Linked\"\n");
    fs::create_symlink(Target, OsRelease());
    EXPECT_EQ(OsPrettyName(OsRelease(), Issue()), "Linked");
}

TEST_F(HostInfoTest, IssueServesWhenOsReleaseIsNoFile) {
    Write("issue", "Debian GNU/Linux 11 \\n \\l\n\nsecond line\n");
    // Only the first line of issue counts. The escapes \n and \l are dropped but the spaces around
    // them stay, which leaves three trailing spaces. A folder at the os-release path is treated
    // like a missing file.
    EXPECT_EQ(OsPrettyName(OsRelease(), Issue()), "Debian GNU/Linux 11   ");
    fs::create_directory(OsRelease());
    EXPECT_EQ(OsPrettyName(OsRelease(), Issue()), "Debian GNU/Linux 11   ");
    Write("issue", "Ubuntu 22.04 LTS \\n \\l\r\n");
    EXPECT_EQ(OsPrettyName(OsRelease(), Issue()), "Ubuntu 22.04 LTS   ");
}

TEST_F(HostInfoTest, NeitherFileLeavesOneBlank) {
    const std::string Name = OsPrettyName(OsRelease(), Issue());
    // With neither file the name is a single blank, and the about text places it at the start of
    // the line before ", libc:".
    EXPECT_EQ(Name, " ");
    const std::string About = ComposeAboutText(
        {"Block", "gtkmm 2.24.5", "GCC 12.2.0", "x86_64 - Linux", Name, LibcVersionText(), "HELP"});
    EXPECT_NE(About.find("\n , libc: " + LibcVersionText() + "\n\n\nHELP"), std::string::npos);
}

TEST(LibcVersion, IsTheVersionNumber) {
    // Only the shape is checked: two or three dot-separated numbers.
    EXPECT_TRUE(std::regex_match(LibcVersionText(), std::regex(R"(\d+\.\d+(\.\d+)?)")))
        << LibcVersionText();
}

}  // namespace
