/*
 * Checks where the documents folder comes from: the first non-empty of HOME, TEMP, TMP and TMPDIR,
 * else /tmp, with Documents/ appended, and the result kept until ResetDocumentsDirForTest clears
 * it. The fixture unsets all four variables and clears the cache before each test, then puts both
 * back afterwards, so the machine's own environment never reaches the expected paths.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

class DocumentsDirTest : public ::testing::Test {
  protected:
    static constexpr const char* Vars[] = {"HOME", "TEMP", "TMP", "TMPDIR"};

    // Saved gets one entry per Vars item in the same order, so TearDown can find each variable by
    // its position in Saved.
    void SetUp() override {
        for (const char* V : Vars) {
            const char* Old = std::getenv(V);
            Saved.push_back(Old ? std::optional<std::string>(Old) : std::nullopt);
            unsetenv(V);
        }
        // Without this reset, a folder cached by an earlier test would come back whatever the
        // variables now say.
        ResetDocumentsDirForTest();
    }
    void TearDown() override {
        for (size_t I = 0; I < Saved.size(); ++I) {
            if (Saved[I])
                setenv(Vars[I], Saved[I]->c_str(), 1);
            else
                unsetenv(Vars[I]);
        }
        ResetDocumentsDirForTest();
    }

    std::vector<std::optional<std::string>> Saved;
};

TEST_F(DocumentsDirTest, HomeThenTemporaryFoldersThenSlashTmp) {
    // An empty value counts as unset, and a trailing slash is not doubled: HOME "/home/user/"
    // still gives /home/user/Documents/, and HOME "/" gives /Documents/.
    struct Case {
        const char *Home, *Temp, *Tmp, *TmpDir;  // nullptr = unset
        const char* Expected;
    } Cases[] = {
        {"/home/user", nullptr, nullptr, nullptr, "/home/user/Documents/"},
        {"/home/user/", "/t1", nullptr, nullptr, "/home/user/Documents/"},
        {"/", nullptr, nullptr, nullptr, "/Documents/"},
        {"", "/t1", "/t2", "/t3", "/t1/Documents/"},
        {nullptr, "", "/t2/", "/t3", "/t2/Documents/"},
        {nullptr, nullptr, "", "/t3", "/t3/Documents/"},
        {"", "", "", "", "/tmp/Documents/"},
        {nullptr, nullptr, nullptr, nullptr, "/tmp/Documents/"},
    };
    for (const auto& C : Cases) {
        const char* Values[] = {C.Home, C.Temp, C.Tmp, C.TmpDir};
        for (size_t I = 0; I < 4; ++I) {
            if (Values[I])
                setenv(Vars[I], Values[I], 1);
            else
                unsetenv(Vars[I]);
        }
        // Each case clears the cache; otherwise every case would see the first case's folder.
        ResetDocumentsDirForTest();
        EXPECT_EQ(DocumentsDir(), C.Expected) << "expected " << C.Expected;
    }
}

TEST_F(DocumentsDirTest, DefaultDataFolderWithoutAnyHome) {
    EXPECT_EQ(DefaultDataDir(), "/tmp/Documents/Tarv Quorvin Service/ZMTx/");
}

// HOME changes after the first lookup but the cached folder stays, and DefaultDataDir builds on
// that same cached folder.
TEST_F(DocumentsDirTest, HomeIsLookedUpOnlyOnce) {
    setenv("HOME", "/home/first", 1);
    EXPECT_EQ(DocumentsDir(), "/home/first/Documents/");
    setenv("HOME", "/home/second", 1);
    EXPECT_EQ(DocumentsDir(), "/home/first/Documents/");
    EXPECT_EQ(DefaultDataDir(), "/home/first/Documents/Tarv Quorvin Service/ZMTx/");
}

}  // namespace
