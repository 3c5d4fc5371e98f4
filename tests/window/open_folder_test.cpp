/*
 * Tests how the window opens a folder with a desktop opener program. FindOpener searches a
 * PATH-style string, ranking openers by kind before folder order. OpenDocument starts the opener
 * on an existing path without waiting for it, and OpenDataFolder falls back from the data folder
 * to a folder above it. The fixture makes the temporary bin folder the whole PATH, and fake
 * openers are shell scripts that record their arguments to a calls file. RecordedCall polls that
 * file and splits it, and TearDown restores PATH before removing the folder.
 */
#include "window/open_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wait_helpers.h"
#include "scoped_env.h"

namespace fs = std::filesystem;

namespace {

// If the file cannot be opened nothing is read, so the result is empty.
std::string ReadFile(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Children of this process whose command name is Name, zombies included.
int ChildrenNamed(const std::string& Name) {
    int Count = 0;
    const std::string Self = std::to_string(getpid());
    // Entries that are not processes have no stat file, read as empty, and fail the check below.
    for (const auto& E : fs::directory_iterator("/proc")) {
        const std::string Stat = ReadFile(E.path() / "stat");
        // The name may itself hold spaces or parentheses, so it is taken between the first '(' and
        // the last ')'. The state and the parent pid follow the ") " after it.
        const size_t Open = Stat.find('('), Close = Stat.rfind(')');
        if (Open == std::string::npos || Close == std::string::npos) continue;
        std::istringstream Rest(Stat.substr(Close + 2));
        std::string State, Ppid;
        Rest >> State >> Ppid;
        if (Ppid == Self && Stat.substr(Open + 1, Close - Open - 1) == Name) ++Count;
    }
    return Count;
}

// A temporary folder with a bin folder that is the whole PATH. The fake openers record their
// arguments, NUL-separated, into Root/calls; the "END" entry marks a complete record.
class OpenFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        Folder.emplace("zmtx_open_");
        Root = Folder->Path();
        Bin = Root / "bin";
        fs::create_directory(Bin);
        const char* P = getenv("PATH");
        SavedPath = P ? P : "";
        // With PATH holding only Bin, no opener installed on the machine can be found.
        setenv("PATH", Bin.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", SavedPath.c_str(), 1);
        Folder.reset();
    }

    // Only shell built-ins: PATH holds nothing else.
    void FakeOpener(const fs::path& Dir, const std::string& Name) {
        fs::create_directories(Dir);
        const fs::path File = Dir / Name;
        // $0 and each argument are each followed by a NUL, with END last, so arguments holding
        // spaces or quotes come back intact. The > redirect empties the calls file on each run.
        std::ofstream(File) << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" END > '"
                            << (Root / "calls").string() << "'\n";
        // owner_all replaces the permissions, giving the owner read, write and execute.
        fs::permissions(File, fs::perms::owner_all);
    }

    // The arguments of the one recorded call, program first.
    std::vector<std::string> RecordedCall() {
        const fs::path Calls = Root / "calls";
        std::string Text;
        // The opener runs in the background, so the file is reread until it ends with END and a
        // NUL. If it never completes, the call returns an empty list.
        const bool Complete = PollUntil([&] {
            Text = ReadFile(Calls);
            return Text.size() >= 4 &&
                   Text.compare(Text.size() - 4, 4, std::string("END\0", 4)) == 0;
        });
        if (!Complete) return {};
        std::vector<std::string> Args;
        for (size_t Start = 0; Start < Text.size();) {
            const size_t End = Text.find('\0', Start);
            Args.push_back(Text.substr(Start, End - Start));
            Start = End + 1;
        }
        // Drops the END marker, leaving the program path first.
        Args.pop_back();
        return Args;
    }

    std::optional<TTempFolder> Folder;
    fs::path Root, Bin;
    std::string SavedPath;
};

TEST_F(OpenFolder, FolderNameArrivesAsOneArgument) {
    FakeOpener(Bin, "xdg-open");
    // The name holds spaces, both quote kinds, a semicolon, a command substitution and a glob. If
    // it passed through a shell, touch would create Root/x.
    const fs::path Odd = Root / "a b 'c' \"d\"; touch x $(id) *";
    fs::create_directory(Odd);
    ASSERT_TRUE(OpenDocument(Odd.string()));
    EXPECT_EQ(RecordedCall(),
              (std::vector<std::string>{(Bin / "xdg-open").string(), Odd.string()}));
    EXPECT_FALSE(fs::exists(Root / "x"));
}

TEST_F(OpenFolder, OpenerIsReapedWithoutWaiting) {
    // The opener outlives the call: the window must not wait for the file manager.
    fs::create_directories(Bin);
    // This opener blocks reading the gate fifo before it writes done, so it is still running when
    // OpenDocument returns.
    std::ofstream(Bin / "xdg-open") << "#!/bin/sh\nread _ < '" << (Root / "gate").string()
                                    << "'\nprintf done > '" << (Root / "calls").string() << "'\n";
    fs::permissions(Bin / "xdg-open", fs::perms::owner_all);
    // Opening a fifo for writing with O_NONBLOCK fails until a reader has it open, so the poll
    // below also waits for the opener to reach its read.
    ASSERT_EQ(mkfifo((Root / "gate").c_str(), 0600), 0);

    const auto Start = std::chrono::steady_clock::now();
    ASSERT_TRUE(OpenDocument(Root.string()));
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
    // Exactly one opener is a direct child of this process.
    EXPECT_EQ(ChildrenNamed("xdg-open"), 1);

    // Non-blocking, so that an opener that never reads fails the test instead of hanging it.
    int Gate = -1;
    ASSERT_TRUE(PollUntil([&] {
        Gate = open((Root / "gate").c_str(), O_WRONLY | O_NONBLOCK);
        return Gate >= 0;
    }));
    ASSERT_EQ(write(Gate, "go\n", 3), 3);
    close(Gate);
    EXPECT_TRUE(PollUntil([&] { return ReadFile(Root / "calls") == "done"; }));
    // The child leaves /proc only once it is reaped, so a count of 0 proves OpenDocument arranged
    // the reaping without blocking.
    EXPECT_TRUE(PollUntil([] { return ChildrenNamed("xdg-open") == 0; })) << "a zombie is left";
}

TEST_F(OpenFolder, OpenerOrderBeatsSearchPathOrder) {
    const fs::path A = Root / "a", B = Root / "b";
    FakeOpener(A, "gnome-open");
    FakeOpener(A, "kfmclient");
    // The search path holds a relative entry, then A, then B with a trailing slash. One of A's two
    // openers ranks above the other.
    const std::string SearchPath = "relative:" + A.string() + ":" + B.string() + "/";
    EXPECT_EQ(FindOpener(SearchPath), (A / "kfmclient").string());

    FakeOpener(B, "xdg-open");
    // B's opener ranks above both of A's even though B comes later in the search path.
    EXPECT_EQ(FindOpener(SearchPath), (B / "xdg-open").string());

    // Not programs: a folder, a file without execute permission, a relative PATH entry.
    fs::remove(B / "xdg-open");
    fs::create_directory(B / "xdg-open");
    std::ofstream(A / "xdg-open") << "#!/bin/sh\n";
    FakeOpener(Root / "relative", "xdg-open");
    // With these three candidates ruled out, the result falls back to the better of A's two
    // openers.
    EXPECT_EQ(FindOpener(SearchPath), (A / "kfmclient").string());

    // An empty search path, or one whose folder holds no opener, gives no result.
    EXPECT_EQ(FindOpener(""), std::nullopt);
    EXPECT_EQ(FindOpener(B.string()), std::nullopt);
}

TEST_F(OpenFolder, NothingToOpenOrNothingToOpenWith) {
    // False with no opener found, with a missing path and with an empty path. None of these runs
    // the opener, as the absent calls file shows.
    EXPECT_FALSE(OpenDocument(Root.string()));  // no opener on PATH
    FakeOpener(Bin, "gnome-open");
    EXPECT_FALSE(OpenDocument((Root / "missing").string()));
    EXPECT_FALSE(OpenDocument(""));
    EXPECT_FALSE(fs::exists(Root / "calls"));
    ASSERT_TRUE(OpenDocument((Bin / "gnome-open").string()));  // a file will do
    EXPECT_EQ(RecordedCall().at(1), (Bin / "gnome-open").string());
}

TEST_F(OpenFolder, DataFolderFallsBackToTheMakerFolder) {
    FakeOpener(Bin, "xdg-open");
    const std::string Docs = (Root / "Documents").string() + "/";
    const std::string DataDir = Docs + "Tarv Quorvin Service/ZMT3/10.0.0.5/";

    // The data folder is given with a trailing slash. When it does not exist, the folder Maker is
    // tried, and with neither present nothing is opened.
    EXPECT_EQ(OpenDataFolder(DataDir, Docs), std::nullopt);  // neither folder exists
    EXPECT_FALSE(fs::exists(Root / "calls"));

    const std::string Maker = Docs + "Tarv Quorvin Service";
    fs::create_directories(Maker);
    EXPECT_EQ(OpenDataFolder(DataDir, Docs), Maker);
    EXPECT_EQ(RecordedCall().at(1), Maker);

    fs::remove(Root / "calls");
    fs::create_directories(DataDir);
    const std::string Data = DataDir.substr(0, DataDir.size() - 1);
    // Once the data folder exists, it is opened and returned with its trailing slash removed.
    EXPECT_EQ(OpenDataFolder(DataDir, Docs), Data);
    EXPECT_EQ(RecordedCall().at(1), Data);
}

TEST(OpenFolderHint, NamesTheDataFolder) {
    // The hint is Open: followed by the path exactly as given, trailing slash kept.
    EXPECT_EQ(OpenFolderHint("/home/u/Documents/Tarv Quorvin Service/ZMTx/"),
              "Open: /home/u/Documents/Tarv Quorvin Service/ZMTx/");
}

}  // namespace
