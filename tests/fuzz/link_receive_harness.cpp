/*
 * Plays one fuzz input against a link port's real receive and reports any broken promise as text.
 * Both players share one thread control through Run() and one static peer that is set up on first
 * use: a loopback listener for TCP, or a pseudo-terminal with a serial port on its slave side for
 * RTU. Each run builds a request, sends the input's bytes from the peer side and calls the receive
 * into a buffer filled with Canary. CheckStored then checks the time taken, the stored length and
 * the untouched bytes, and a reply that the receive accepted must also answer the request.
 */
#include "fuzz/link_receive_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "link/codec.h"
#include "link/link_port.h"
#include "platform/thread.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Fill byte for the receive buffer; any other byte past MaxStored, or anywhere when there is no
// reply, shows a write the receive should not have made.
constexpr uint8_t Canary = 0xA5;
constexpr int32_t TcpWait = 50;
constexpr int32_t RtuWait = 30;

// What a port asks whether its run is being stopped.
TThreadControl& Run() {
    // A function-local static, so the TCP and RTU ports and every run share one stop flag.
    static TThreadControl Control;
    return Control;
}

void WriteAll(int Fd, const uint8_t* B, size_t N) {
    while (N > 0) {
        const ssize_t n = write(Fd, B, N);
        // Gives up on an error or a zero-byte write and doesn't retry, leaving the rest unsent.
        if (n <= 0) return;
        B += n;
        N -= size_t(n);
    }
}

// What every receive promises, whatever came: the wait kept, nothing stored past MaxStored, and
// a failure leaving RecvBuf as it was.
std::string CheckStored(const TLinkPort::TRecvBuf& Buf, int32_t RecvLen, int32_t Result,
                        Clock::duration Took, Ms Limit, const TLinkPort& Port) {
    if (Took > Limit)
        return "receive took " + std::to_string(std::chrono::duration_cast<Ms>(Took).count()) +
               " ms";
    // -1 is an accepted length, beside zero and anything up to MaxStored.
    if (RecvLen < -1 || RecvLen > TLinkPort::MaxStored) return "RecvLen " + std::to_string(RecvLen);
    for (size_t i = TLinkPort::MaxStored; i < Buf.size(); ++i)
        if (Buf[i] != Canary) return "written past the stored bytes at " + std::to_string(i);
    if (Port.Rejected().size() > size_t(TLinkPort::MaxStored)) return "rejected bytes too many";
    // Only a time-out may come back with bytes counted; any other failure must report no length.
    if (Result != 0 && RecvLen > 0 && Result != ecTimedOut)
        return "failure " + std::to_string(Result) + " with RecvLen " + std::to_string(RecvLen);
    if (RecvLen <= 0 && !std::all_of(Buf.begin(), Buf.end(), [](uint8_t b) { return b == Canary; }))
        return "RecvBuf changed without a reply";
    return {};
}

struct TTcpPeer {
    int Listener = -1;
    std::string Port;
    TTcpPeer() {
        Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is left zero, so bind picks a free port, and getsockname reads it back for
        // Connect.
        socklen_t len = sizeof a;
        if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(Listener, 4) != 0 ||
            getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("fuzz harness: listen");
        Port = std::to_string(ntohs(a.sin_port));
    }
};

struct TPty {
    int Master = -1;
    int Slave = -1;
    std::unique_ptr<TLinkPort> Port;
    TPty() {
        char Name[128] = {};
        termios Raw{};
        cfmakeraw(&Raw);
        if (openpty(&Master, &Slave, Name, &Raw, nullptr) != 0)
            throw std::runtime_error("fuzz harness: openpty");
        fcntl(Master, F_SETFD, FD_CLOEXEC);
        fcntl(Slave, F_SETFD, FD_CLOEXEC);
        // Sets the global device address to 1 before the port is made, so the RTU receive expects
        // replies from device 1.
        DevAddr = 1;
        // The link port opens the slave by its name at 115200 baud, while the harness writes the
        // meter's bytes on the master.
        Port = MakeSerialLinkPort({Name, 115200}, Run());
        Port->Open();
        Port->Configure();
        if (Port->LastError() != 0) throw std::runtime_error("fuzz harness: serial port");
    }
};

}  // namespace

std::string PlayTcpReceive(std::span<const uint8_t> Input) {
    // Inputs too short for flags and id are accepted without playing anything.
    if (Input.size() < 3) return {};
    static TTcpPeer Peer;
    const uint8_t Flags = Input[0];
    // Big-endian: bytes 0x12 and 0x34 give the id 0x1234.
    const uint16_t Id = uint16_t(Input[1] << 8 | Input[2]);
    const auto Stream = Input.subspan(3);

    auto Port = MakeTcpLinkPort(Run());
    Port->Open();
    Port->Connect("127.0.0.1", Peer.Port);
    if (Port->LastError() != 0) return "connect failed: " + std::to_string(Port->LastError());
    const int Fd = accept4(Peer.Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd < 0) return "accept failed";
    // Builds the read of 2 registers to unit 1, which the reply checks at the end expect an answer
    // to.
    Port->BuildFrame(1, 4, 6, 2, Id);
    WriteAll(Fd, Stream.data(), Stream.size());
    // A zero linger makes the close below reset the connection rather than end it in order.
    if (Flags & 2) {
        const linger L{1, 0};
        setsockopt(Fd, SOL_SOCKET, SO_LINGER, &L, sizeof L);
    }
    // The peer closes before the receive unless bit 0 alone asks it to stay. A reset always
    // closes, so flags 3 behave as flags 2.
    if (!(Flags & 1) || (Flags & 2)) {
        close(Fd);
    }

    auto Buf = std::make_unique<TLinkPort::TRecvBuf>();
    Buf->fill(Canary);
    int32_t RecvLen = 7777;
    const auto T0 = Clock::now();
    const int32_t Result = Port->Receive(*Buf, RecvLen, uint16_t(Id + 1), TcpWait);
    const auto Took = Clock::now() - T0;
    // A peer that stayed silent is only closed now, so that receive had to end by its wait.
    if ((Flags & 1) && !(Flags & 2)) close(Fd);

    // The peer's bytes are all there at once, so the wait is all a receive may take.
    std::string Fault = CheckStored(*Buf, RecvLen, Result, Took, Ms(TcpWait + 250), *Port);
    // An accepted reply is a 7-byte header with the request's id in bytes 0-1. It is either
    // function 4 with a byte count of 4 (7 + 1 + 1 + 4 = 13 bytes) or the exception 0x84 with its
    // code (7 + 2 = 9 bytes).
    if (Fault.empty() && Result == 0) {
        if (RecvLen < 8)
            Fault = "a reply of " + std::to_string(RecvLen) + " bytes";
        else if (((*Buf)[0] << 8 | (*Buf)[1]) != Id)
            Fault = "a reply under another id";
        else if (!(((*Buf)[7] == 4 && (*Buf)[8] == 4 && RecvLen == 13) ||
                   ((*Buf)[7] == 0x84 && RecvLen == 9)))
            Fault = "stored a reply that does not answer the read of 2 registers";
    }
    return Fault;
}

std::string PlayRtuReceive(std::span<const uint8_t> Input) {
    if (Input.size() < 3) return {};
    // Made on first use and kept for every later run, so leftovers from one run are flushed before
    // the next.
    static TPty Line;
    const uint8_t Flags = Input[0];
    // More than a pseudo-terminal holds unread would block the writer.
    const auto Bytes = Input.subspan(3, std::min<size_t>(Input.size() - 3, 2048));
    // With bit 0, 10 bytes and byte 1 at 23, Split is 23 % 10 = 3: three bytes go now and seven
    // after the gap. Without bit 0 everything goes at once.
    const size_t Split = (Flags & 1) && !Bytes.empty() ? Input[1] % Bytes.size() : Bytes.size();
    // Byte 2 at 13 gives 13 % 8 = 5, so a 50 ms gap.
    const Ms Gap((Input[2] % 8) * 10);

    // Drops bytes that a run before left unread on the line.
    tcflush(Line.Slave, TCIOFLUSH);
    // Stored on every run, so a stop request from one run doesn't stay pending in the next.
    Run().TerminateRequested.store((Flags & 2) != 0);
    WriteAll(Line.Master, Bytes.data(), Split);
    // Captures locals by reference, which holds because the thread is joined before they go out of
    // scope.
    std::thread Later([&] {
        if (Split == Bytes.size()) return;
        std::this_thread::sleep_for(Gap);
        WriteAll(Line.Master, Bytes.data() + Split, Bytes.size() - Split);
    });

    Line.Port->BuildFrame(1, 4, 6, 2, 8);
    auto Buf = std::make_unique<TLinkPort::TRecvBuf>();
    Buf->fill(Canary);
    int32_t RecvLen = 7777;
    const auto T0 = Clock::now();
    // Bit 2 runs the flush instead of the receive; its stored bytes are held only to CheckStored's
    // rules.
    const int32_t Result = (Flags & 4) ? Line.Port->Flush(*Buf, RecvLen, 9, RtuWait)
                                       : Line.Port->Receive(*Buf, RecvLen, 9, RtuWait);
    const auto Took = Clock::now() - T0;
    Later.join();

    // The wait, the gather's own limit at 115200 baud (49 ms) and a pass of 50 ms beyond it.
    std::string Fault =
        CheckStored(*Buf, RecvLen, Result, Took, Ms(RtuWait + 49 + 100 + 250), *Line.Port);
    // A gather past MaxStored keeps its head only, so its CRC is not among the stored bytes.
    if (Fault.empty() && RecvLen > 0 && RecvLen < TLinkPort::MaxStored && !(Flags & 4)) {
        // CRC over all but the last two stored bytes, which must hold it low byte first. A reply
        // is either function 4 with 4 data bytes (1 + 1 + 1 + 4 + 2 = 9) or the exception 0x84 (1
        // + 1 + 1 + 2 = 5).
        const uint16_t Crc = CalcCRC16(*Buf, RecvLen - 2);
        if (RecvLen < 4 || (*Buf)[RecvLen - 2] != uint8_t(Crc) ||
            (*Buf)[RecvLen - 1] != uint8_t(Crc >> 8))
            Fault = "stored a reply without its checksum";
        else if ((*Buf)[0] != 1)
            Fault = "stored another device's reply";
        else if (!(((*Buf)[1] == 4 && (*Buf)[2] == 4 && RecvLen == 9) ||
                   ((*Buf)[1] == 0x84 && RecvLen == 5)))
            Fault = "stored a reply that does not answer the read of 2 registers";
    }
    return Fault;
}
