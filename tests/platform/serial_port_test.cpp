#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal pair: the port under test opens the slave by name, the test plays the meter
// on the master. The fixture keeps its own slave handle to read back the line settings.
class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        device = name;
    }
    void TearDown() override {
        close(master);
        close(slave);
    }
    // Opened and set to the link's default line, so the master's bytes are not line-buffered.
    void OpenRaw(TBlockSerial& port) {
        port.Connect(device);
        ASSERT_EQ(port.LastError(), 0);
        port.Config(9600, 8, 'N', 0, false, false);
        ASSERT_EQ(port.LastError(), 0);
    }
    void MeterSends(const std::string& s) const {
        ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    int master = -1;
    int slave = -1;
    std::string device;
};

TEST_F(SerialPortTest, LockIsExclusiveUntilThePortIsFreed) {
    {
        TBlockSerial first;
        first.Connect(device);
        ASSERT_EQ(first.LastError(), 0);
        EXPECT_EQ(first.Device(), device);

        TBlockSerial second;  // same process: a record lock would let this one through
        second.Connect(device);
        EXPECT_NE(second.LastError(), 0);
        EXPECT_EQ(second.Device(), "");

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TBlockSerial other;
            other.Connect(device);
            _exit(other.LastError() == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "another process opened the locked device";
    }
    TBlockSerial again;
    again.Connect(device);
    EXPECT_EQ(again.LastError(), 0);
}

TEST(SerialPortOpen, FailedOpenKeepsItsErrorThroughConfiguration) {
    TBlockSerial port;
    port.Connect("/dev/zmtx-no-such-device");
    EXPECT_EQ(port.LastError(), ENOENT);
    port.Config(9600, 8, 'N', 0, false, false);
    EXPECT_EQ(port.LastError(), ENOENT);
    EXPECT_EQ(port.WaitingData(), 0);
    EXPECT_EQ(port.RecvPacket(10), "");
    EXPECT_EQ(port.SendBuffer("x", 1), 0);

    port.Connect("/dev/null");  // opens, but is no serial line
    EXPECT_EQ(port.LastError(), ENOTTY);
}

TEST_F(SerialPortTest, ConfiguresTheLineOrRefusesWhatItCannotSet) {
    struct Case {
        int baud, bits;
        char parity;
        int stop;
        int error;
        speed_t speed;
        tcflag_t cflag;  // the framing bits expected when accepted
    };
    const Case cases[] = {
        {115200, 8, 'O', 0, 0, B115200, PARODD},
        {19200, 7, 'E', 2, 0, B19200, CSTOPB},
        {1200, 5, 'N', 1, 0, B1200, CSTOPB},  // 1.5 stop bits go out as 2
        {9600, 8, 'M', 0, 0, B9600, CMSPAR | PARODD},
        {9600, 8, 'S', 0, 0, B9600, CMSPAR},
        {4800, 6, 'N', 0, 0, B4800, 0},
        {9601, 8, 'N', 0, EINVAL, 0, 0},
        {0, 8, 'N', 0, EINVAL, 0, 0},
        {9600, 9, 'N', 0, EINVAL, 0, 0},
        {9600, 4, 'N', 0, EINVAL, 0, 0},
        {9600, 8, 'X', 0, EINVAL, 0, 0},
        {9600, 8, 'e', 0, EINVAL, 0, 0},
        {9600, 8, 'N', 3, EINVAL, 0, 0},
    };
    // A pty keeps the speed and these framing bits; it always reports 8 bits and no parity enable.
    const tcflag_t framing = PARODD | CSTOPB | CMSPAR;
    TBlockSerial port;
    OpenRaw(port);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.baud << " " << c.bits << c.parity << c.stop);
        termios before{};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        port.Config(c.baud, c.bits, c.parity, c.stop, false, false);
        EXPECT_EQ(port.LastError(), c.error);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        if (c.error != 0) {
            EXPECT_EQ(t.c_cflag, before.c_cflag) << "a refused setting changed the line";
            continue;
        }
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & framing, c.cflag);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    }
}

TEST_F(SerialPortTest, SendsAndReceivesRawBytes) {
    TBlockSerial port;
    OpenRaw(port);
    // Bytes a cooked line would alter: CR, LF, XOFF, Ctrl-C, 0xFF.
    const std::string frame("\x01\x04\x00\x06\x0d\x0a\x13\x03\xff", 9);
    ASSERT_TRUE(port.CanWrite(10));
    EXPECT_EQ(port.SendBuffer(frame.data(), static_cast<int>(frame.size())), 9);
    EXPECT_EQ(port.LastError(), 0);
    std::string got(9, '\0');
    ASSERT_EQ(read(master, got.data(), got.size()), 9);
    EXPECT_EQ(got, frame);

    MeterSends(frame);
    ASSERT_TRUE(port.CanRead(500));
    EXPECT_EQ(port.WaitingData(), 9);
    EXPECT_EQ(port.RecvPacket(50), frame);
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(port.WaitingData(), 0);
    EXPECT_EQ(port.LastError(), 0);
}

TEST_F(SerialPortTest, PacketReceiveTakesWhatWaitsOrWaitsForTheFirstBytes) {
    TBlockSerial port;
    OpenRaw(port);

    // Silence: empty after the limit.
    auto t0 = Clock::now();
    EXPECT_FALSE(port.CanRead(30));
    EXPECT_EQ(port.RecvPacket(60), "");
    EXPECT_EQ(port.LastError(), ETIMEDOUT);
    EXPECT_GE(Clock::now() - t0, 85ms);

    // Bytes waiting: returned at once, later bytes are left for the next receive.
    MeterSends("abc");
    ASSERT_TRUE(port.CanRead(500));
    std::promise<void> firstTaken;
    std::thread meter([&, taken = firstTaken.get_future()] {
        taken.wait();
        // Mostly lands while the next receive waits; bytes already there would do as well.
        std::this_thread::sleep_for(60ms);
        MeterSends("defg");
    });
    EXPECT_EQ(port.RecvPacket(500), "abc");
    firstTaken.set_value();

    // Nothing waiting: the first bytes to arrive within the limit.
    EXPECT_EQ(port.RecvPacket(5000), "defg");
    EXPECT_EQ(port.LastError(), 0);
    meter.join();
}

TEST_F(SerialPortTest, VanishedFarEndIsReportedNotWaitedOut) {
    TBlockSerial port;
    OpenRaw(port);
    close(master);
    master = -1;
    const auto t0 = Clock::now();
    EXPECT_EQ(port.RecvPacket(1000), "");
    EXPECT_EQ(port.LastError(), EIO);
    EXPECT_LT(Clock::now() - t0, 500ms);
}

}  // namespace
