// Inputs the receive fuzzers found interesting, played again through the same harness: each
// must leave the receive within its wait and its promises about RecvBuf kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/link_receive_harness.h"

namespace {

void Replay(const char* Dir, std::string (*Play)(std::span<const uint8_t>)) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::is_directory(Dir)) << Dir;
    int Files = 0;
    for (const auto& File : fs::directory_iterator(Dir)) {
        std::ifstream In(File.path(), std::ios::binary);
        const std::vector<uint8_t> Input{std::istreambuf_iterator<char>(In), {}};
        ++Files;
        EXPECT_EQ(Play(Input), "") << File.path();
    }
    EXPECT_GT(Files, 0) << "no corpus files in " << Dir;
}

TEST(ReceiveCorpus, TcpReceive) {
    Replay(ZMTX_TCP_RECEIVE_CORPUS_DIR, PlayTcpReceive);
}

TEST(ReceiveCorpus, RtuGather) {
    Replay(ZMTX_RTU_RECEIVE_CORPUS_DIR, PlayRtuReceive);
}

}  // namespace
