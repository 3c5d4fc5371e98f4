/*
 * Tests the version-resource layer. EncodeVersionResource writes a TVersionResource in the binary
 * VS_VERSION_INFO layout, and ParseVersionResource reads it back or rejects it. TVersionInfo reads
 * that block from a resource module into the global AppVersionInfo, and the text helpers turn it
 * into the About box. The fixture builds AppVersionInfo from a chosen block and resets it after
 * each test, so EnsureVersionInfo and the accessors see only that block. The format tests check
 * raw offsets, round trips, truncation, patched words and a replayed fuzz corpus.
 */
#include "window/versioninfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "window/about_text.h"
#include "window/version_resource.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TVersionResource SampleResource(std::string Description = "ZMTx Modbus data logger") {
    TVersionResource R;
    R.Fixed.FileVersion = {1, 1, 2, 112};
    R.Tables.push_back({"040904E4",
                        {{"CompanyName", "Tarv"},
                         {"FileDescription", std::move(Description)},
                         {"LegalCopyright", "(C) Tarv"}}});
    R.Translations = {0x04E40409};
    return R;
}

// Reads a little-endian 16-bit word at Pos; callers keep Pos + 1 inside B.
std::uint16_t Word(const Bytes& B, std::size_t Pos) {
    return B[Pos] | (B[Pos + 1] << 8);
}

// Puts a version object read from Block (none: a program without one) in place of the
// program's own, as the first About would have created it.
class AboutBoxTest : public ::testing::Test {
  protected:
    // Resetting the global lets the next test build or load a fresh version object.
    void TearDown() override { AppVersionInfo.reset(); }

    // A null Block gives a module with no entries, so the read finds no version resource. The new
    // object replaces any earlier one.
    static void UseBlock(const Bytes* Block) {
        std::vector<TResourceEntry> Entries;
        if (Block) Entries.push_back({VersionResourceType, VersionResourceId, *Block});
        AppVersionInfo = std::make_unique<TVersionInfo>();
        AppVersionInfo->ReadVersionResource(TResourceModule{Entries});
    }
    static void UseResource(const TVersionResource& R) {
        const Bytes Block = EncodeVersionResource(R);
        UseBlock(&Block);
    }
};

TEST(VersionResource, WritesThePublishedLayout) {
    const Bytes B = EncodeVersionResource(SampleResource());
    // The root's first word is its total length, so it must equal the encoded size.
    ASSERT_EQ(Word(B, 0), B.size());
    EXPECT_EQ(Word(B, 2), 52);  // sizeof(VS_FIXEDFILEINFO)
    // "VS_VERSION_INFO" in UTF-16LE from offset 6, terminator included 32 bytes, padded to 40.
    EXPECT_EQ(Word(B, 6), 'V');
    // 'O' is the 15th character, at 6 + 14·2 = 34. The terminator follows at 36 and ends the key
    // at 38, and padding to a 4-byte boundary puts the fixed part at 40.
    EXPECT_EQ(Word(B, 34), 'O');
    EXPECT_EQ(Word(B, 36), 0);
    // These are the first 16 of the 52 fixed bytes.
    const Bytes Fixed(B.begin() + 40, B.begin() + 56);
    // Signature 0xFEEF04BD, struct version 1.0, then 1.1.2.112 as 0x00010001 and 0x00020070.
    EXPECT_EQ(Fixed, (Bytes{0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
                            0x70, 0x00, 0x02, 0x00}));
    // The first child starts right after the 52-byte fixed part, at offset 92.
    EXPECT_EQ(Word(B, 92 + 6), 'S');
    // 92 is 40 + 52; word 4 of a node is its type, and its key starts at word 6.
    EXPECT_EQ(Word(B, 92 + 4), 1);  // text node
}

TEST(VersionResource, ReadsBackTablesInStoredOrderAndNonAsciiText) {
    // Covers two-, three- and four-byte UTF-8 characters, the last needing a UTF-16 surrogate
    // pair. It also adds a second table with an empty value and a 64-bit FileDate, so equality
    // shows that order and content survive.
    TVersionResource R = SampleResource("Zähler € 𝄞 logger");
    R.Tables.push_back({"040704B0", {{"CompanyName", "Zweite"}, {"Comments", ""}}});
    R.Fixed.FileDate = 0x0123456789ABCDEF;
    const auto Back = ParseVersionResource(EncodeVersionResource(R));
    ASSERT_TRUE(Back);
    EXPECT_EQ(*Back, R);
}

TEST(VersionResource, RejectsEveryTruncation) {
    const Bytes B = EncodeVersionResource(SampleResource());
    // Every prefix, from zero bytes up to one byte short of the whole block, must fail.
    for (std::size_t Len = 0; Len < B.size(); ++Len) {
        const Bytes Cut(B.begin(), B.begin() + Len);
        EXPECT_FALSE(ParseVersionResource(Cut)) << "accepted the first " << Len << " bytes";
    }
}

TEST(VersionResource, RejectsMalformedBlocks) {
    const Bytes Good = EncodeVersionResource(SampleResource());
    ASSERT_TRUE(ParseVersionResource(Good));
    // Offsets: 40 fixed part, 92 StringFileInfo, 92 + 36 its first table.
    const struct {
        const char* What;
        std::size_t Pos;
        std::uint16_t Word;
    } Cases[] = {
        {"signature", 40, 0},
        {"root key", 6, 'X'},
        {"fixed part length", 2, 40},
        {"root shorter than its header", 0, 4},
        {"child of length zero, which would never advance", 92, 0},
        {"child longer than its parent", 92, 0xFFFF},
        {"table longer than StringFileInfo", 92 + 36, 0xFFFF},
    };
    for (const auto& C : Cases) {
        Bytes B = Good;
        // Each case writes its word little-endian over a copy of the good block, changing one
        // field at a time.
        B[C.Pos] = C.Word & 0xFF;
        B[C.Pos + 1] = C.Word >> 8;
        EXPECT_FALSE(ParseVersionResource(B)) << C.What;
    }
    // A key that runs to the end of its node without a terminator.
    Bytes NoTerminator = {8, 0, 0, 0, 0, 0, 'V', 0};
    EXPECT_FALSE(ParseVersionResource(NoTerminator));
}

TEST_F(AboutBoxTest, ProgramCarriesItsVersionBlock) {
    // Loads the running program's own block, which must carry the build's version strings.
    EnsureVersionInfo();
    ASSERT_TRUE(AppVersionInfo->Loaded());
    EXPECT_EQ(FileVersionText(), "1.1.2.112");
    EXPECT_EQ(FileDescriptionText(), "ZMTx Modbus data logger");
    EXPECT_NE(CompanyNameText(), "");
    EXPECT_NE(LegalCopyrightText(), "");
    const std::string Block = VersionBlock();
    EXPECT_EQ(Block.substr(0, Block.find("\r\nCopyright: ")),
              "Description: ZMTx Modbus data logger\r\nFile Version: 1.1.2.112\r\nDate: " +
                  BuildDateText());
    EXPECT_TRUE(std::regex_match(BuildDateText(),
                                 std::regex(R"(\d{4}-\d\d-\d\d at [0-2]\d:[0-5]\d:[0-5]\d)")));
    // The toolkit and compiler texts must each start with a name, a space and a dotted version
    // number.
    for (const std::string& T : {ToolkitVersionText(), CompilerVersionText()}) {
        EXPECT_TRUE(std::regex_search(T, std::regex(R"(^\S+ \d+\.\d+)"))) << T;
    }
    EXPECT_NE(TargetPlatformText().find(" - "), std::string::npos);
}

TEST_F(AboutBoxTest, VersionInfoIsReadOnceAndAFailedReadStays) {
    // A module without the resource still produces an object, and that object reports
    // placeholders.
    UseBlock(nullptr);
    const TVersionInfo* First = AppVersionInfo.get();
    EXPECT_EQ(FileVersionText(), "Not available");
    EnsureVersionInfo();
    // EnsureVersionInfo keeps the existing object, even one whose read failed, instead of reading
    // again.
    EXPECT_EQ(AppVersionInfo.get(), First);
    EXPECT_EQ(FileDescriptionText(), "N/A");
}

TEST(BuildDate, SlashesBecomeHyphens) {
    EXPECT_EQ(BuildDateTextOf("2022/06/21", "14:01:44"), "2022-06-21 at 14:01:44");
}

TEST_F(AboutBoxTest, LaterTablesWinAndBlankValuesDoNotCount) {
    TVersionResource R = SampleResource();
    R.Tables[0].Entries.push_back({"Comments", "  first  "});
    R.Tables.push_back({"040704B0",
                        {{"companyname", "Later GmbH"},  // replaces, whatever the case
                         {"LegalCopyright", " \t\r\n"},  // blank: the earlier value stays
                         {"InternalName", "zmtx"}}});
    UseResource(R);
    TNameValueList List = {{"stale", "line"}};
    // CollectVersionStrings empties the list first and keeps the first table's spelling and
    // position for a key a later table overrides in any case. It skips whitespace-only values and
    // appends new keys in order.
    ASSERT_TRUE(CollectVersionStrings(List));
    EXPECT_EQ(List, (TNameValueList{{"CompanyName", "Later GmbH"},
                                    {"FileDescription", "ZMTx Modbus data logger"},
                                    {"LegalCopyright", "(C) Tarv"},
                                    {"Comments", "  first  "},
                                    {"InternalName", "zmtx"}}));
    EXPECT_EQ(VersionStringValue("COMMENTS"), "  first  ");  // stored untrimmed
    // A key found in no table yields an empty string, and the lookup ignores case.
    EXPECT_EQ(VersionStringValue("ProductName"), "");
}

TEST_F(AboutBoxTest, NoOrUnreadableBlockShowsPlaceholders) {
    Bytes Broken = EncodeVersionResource(SampleResource());
    // Half a block fails to parse and must look the same as having no block at all.
    Broken.resize(Broken.size() / 2);
    const Bytes* const Blocks[] = {nullptr, &Broken};
    for (const Bytes* Block : Blocks) {
        UseBlock(Block);
        TNameValueList List = {{"stale", "line"}};
        // A failure returns false and leaves the list empty rather than stale.
        EXPECT_FALSE(CollectVersionStrings(List));
        EXPECT_TRUE(List.empty());
        EXPECT_EQ(VersionBlock(), "Description: N/A\r\nFile Version: Not available\r\nDate: " +
                                      BuildDateText() + "\r\nCopyright: N/A\r\nCompany Name: N/A");
    }
}

TEST_F(AboutBoxTest, LongValuesCutTheBlockAt255Bytes) {
    // FileDescriptionText caps the value at 255 bytes. Because "Description: " takes 13 bytes, the
    // block holds 242 of them and nothing after.
    UseResource(SampleResource(std::string(300, 'D')));
    EXPECT_EQ(FileDescriptionText(), std::string(255, 'D'));
    EXPECT_EQ(VersionBlock(), "Description: " + std::string(242, 'D'));

    TVersionResource R = SampleResource();
    R.Tables[0].Entries[2].Value = std::string(200, 'C');  // LegalCopyright
    UseResource(R);
    const std::string Block = VersionBlock();
    EXPECT_EQ(Block.size(), 255u);
    EXPECT_EQ(Block.substr(Block.size() - 4), "CCCC");  // the company line fell off
}

// ComposeAboutText cuts only the block, two newlines and the toolkit to 255 bytes. A 250-byte
// block leaves 5 bytes, enough for the newlines and "gtk"; a 255-byte block leaves none, so the
// compiler follows the block after its comma. The help text is appended in full.
TEST(AboutText, JoinsThePartsAndCutsOnlyTheFirst) {
    const std::string Block =
        "Description: ZMTx Modbus data logger\r\nFile Version: 1.1.2.112\r\n"
        "Date: 2022-06-21 at 14:01:44\r\nCopyright: (C) Tarv\r\nCompany Name: Tarv";
    const std::string Help(600, 'h');  // longer than 255, joined in full
    const struct {
        std::string Block;
        std::string Expected;
    } Cases[] = {
        {Block, Block +
                    "\n\ngtkmm 2.24.5, GCC 12.2.0, x86_64 - Linux\n"
                    "Debian GNU/Linux 12, libc: 2.36\n\n\n" +
                    Help},
        // A full block leaves no room for the toolkit: the compiler follows it directly.
        {std::string(255, 'B'),
         std::string(255, 'B') +
             ", GCC 12.2.0, x86_64 - Linux\nDebian GNU/Linux 12, libc: 2.36\n\n\n" + Help},
        {std::string(250, 'B'), std::string(250, 'B') +
                                    "\n\ngtk, GCC 12.2.0, x86_64 - Linux\n"
                                    "Debian GNU/Linux 12, libc: 2.36\n\n\n" +
                                    Help},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(ComposeAboutText({C.Block, "gtkmm 2.24.5", "GCC 12.2.0", "x86_64 - Linux",
                                    "Debian GNU/Linux 12", "2.36", Help}),
                  C.Expected);
    }
}

TEST_F(AboutBoxTest, AboutTextWithAndWithoutTheBlock) {
    UseResource(SampleResource(std::string(300, 'D')));
    // The 255-byte block leaves no room for the toolkit, so the text opens with 257 bytes of block
    // and separator before the compiler name.
    const std::string Long = ComposeAboutText(CurrentAboutParts("HELP"));
    EXPECT_EQ(Long.substr(0, 257 + CompilerVersionText().size()),
              "Description: " + std::string(242, 'D') + ", " + CompilerVersionText());
    // "\n\n\nHELP" is 7 bytes: the separator before the help text plus the help itself.
    EXPECT_EQ(Long.substr(Long.size() - 7), "\n\n\nHELP");

    UseBlock(nullptr);
    const std::string Bare = ComposeAboutText(CurrentAboutParts("HELP"));
    EXPECT_EQ(Bare.rfind("Description: N/A\r\nFile Version: Not available\r\n", 0), 0u);
    // Without a resource, the placeholder block is short enough for the toolkit text to follow it.
    EXPECT_NE(Bare.find("Company Name: N/A\n\n" + ToolkitVersionText() + ", "), std::string::npos);
}

// Inputs the fuzzer found interesting; each must be read or rejected without harm, and what is
// read must come back unchanged after writing it again.
TEST(VersionResource, ReplaysTheFuzzCorpus) {
    namespace fs = std::filesystem;
    // The corpus directory path comes from this macro.
    const fs::path Dir = ZMTX_VERSIONINFO_CORPUS_DIR;
    ASSERT_TRUE(fs::is_directory(Dir)) << Dir;
    bool Any = false;
    for (const auto& File : fs::directory_iterator(Dir)) {
        std::ifstream In(File.path(), std::ios::binary);
        const Bytes Input{std::istreambuf_iterator<char>(In), {}};
        Any = true;
        const auto Parsed = ParseVersionResource(Input);
        // Rejected inputs only have to be refused without harm; accepted ones must come back
        // unchanged after encoding and parsing again.
        if (!Parsed) continue;
        EXPECT_EQ(ParseVersionResource(EncodeVersionResource(*Parsed)), Parsed) << File.path();
    }
    // Fails when the directory is empty, so a missing corpus cannot pass silently.
    EXPECT_TRUE(Any) << "no corpus files in " << Dir;
}

}  // namespace
