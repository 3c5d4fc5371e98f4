// "Change Device Address online" over RTU, as a user does it on the running window: the polls move
// from one meter on the line to another, and the measurement file keeps for every row the address
// its reading was taken from.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/codec.h"
#include "settings/settings.h"
#include "window/gui/link_window_fixture.h"

namespace {

class OnlineAddressTest : public LinkWindowTest {
  protected:
    void TearDown() override {
        LinkWindowTest::TearDown();
        RtuMode = false;
    }
};

std::vector<std::vector<std::string>> DataRows(const std::filesystem::path& File) {
    std::ifstream In(File);
    std::vector<std::vector<std::string>> Rows;
    std::string Line;
    for (int N = 0; std::getline(In, Line); ++N) {
        if (N < 2) continue;  // the header lines
        std::vector<std::string> Fields;
        std::istringstream S(Line);
        for (std::string F; std::getline(S, F, '\t');) Fields.push_back(F);
        Rows.push_back(Fields);
    }
    return Rows;
}

TEST_F(OnlineAddressTest, EachRowKeepsTheAddressItsReadingWasTakenFrom) {
    TFakeRtuMeter Line;  // answers every device address on it
    SetLiveValues(Line);
    // The meter at 7 measures 240 V on phase 1, the one at 5 230 V: each row tells its meter.
    Line.SetHook([](const TFakeRequest& R, TFakeReply& Reply) {
        if (R.Unit != 7 || R.Register != 6 || Reply.Bytes.size() < 9) return;
        std::vector<uint8_t> Pdu(Reply.Bytes.begin() + 1, Reply.Bytes.end() - 2);
        Pdu[2] = 0x43;
        Pdu[3] = 0x70;  // 240.0f is 43 70 00 00
        Reply.Bytes = RtuFrame(7, Pdu);
    });
    Window.reset();
    RtuMode = true;
    SetSerialLine({Line.Device(), 19200});
    DevAddr = 5;
    SavePeriod = 0;  // every reading is buffered
    Window = std::make_unique<TTarvZMTx>();
    Window->show();
    DrainEvents();
    auto Polls = [&](uint8_t Unit) {
        int N = 0;
        for (const auto& R : Line.Requests()) N += R.Register == 6 && R.Unit == Unit;
        return N;
    };

    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return Polls(5) >= 3; }));
    Window->devSPE.SetValue(7);
    Window->changeDevAddrMN.activate();
    ASSERT_EQ(DevAddr.load(), 7);
    ASSERT_TRUE(WaitFor([&] { return Polls(7) >= 3; }));
    auto Link = SerialTh.Control;
    Window->DisconnectMNClick();  // saves what is buffered
    ASSERT_TRUE(WaitFor([&] { return Link->Finished.load(); }));
    WaitForSaveLog();

    std::vector<std::filesystem::path> Files;
    for (const auto& E : std::filesystem::directory_iterator(DataFolder))
        if (E.path().extension() == ".txt") Files.push_back(E.path());
    ASSERT_EQ(Files.size(), 1u);
    int From5 = 0, From7 = 0;
    for (const auto& Row : DataRows(Files[0])) {
        ASSERT_GE(Row.size(), 3u);
        SCOPED_TRACE(Row[0] + " " + Row[1] + " " + Row[2]);
        if (Row[2] == "230.00") {
            EXPECT_EQ(Row[1], "5");
            EXPECT_EQ(From7, 0) << "a reading of the meter at 5 after one of the meter at 7";
            ++From5;
        } else {
            EXPECT_EQ(Row[2], "240.00");
            EXPECT_EQ(Row[1], "7");
            ++From7;
        }
    }
    EXPECT_GE(From5, 2);
    EXPECT_GE(From7, 2);
}

}  // namespace
