/*
 * Acts as a Modbus meter for tests, over a loopback TCP listener or on a pseudo-terminal for RTU.
 * Each worker thread reads a request, turns it into a TFakeRequest and passes it to Serve. Serve
 * logs the request under the mutex, builds the answer from the input registers and coils, and lets
 * a test hook change it outside the lock. Deliver then writes the answer with its delay, pieces
 * and gaps. Stop writes the stop pipe, which wakes every poll at once, and joins all threads; both
 * destructors call it before closing their descriptors.
 */
#include "link/fake_meter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "link/codec.h"

namespace {

// Waits until Fd is readable or the stop pipe fires; false on stop, hang-up without data or
// time-out.
bool WaitReadable(int Fd, int StopFd, int TimeoutMs) {
    // The stop pipe is checked first, so a stop wins even when Fd has data ready.
    pollfd p[2] = {{Fd, POLLIN, 0}, {StopFd, POLLIN, 0}};
    for (;;) {
        const int n = poll(p, 2, TimeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || (p[1].revents & POLLIN)) return false;
        // A hang-up or error counts as readable, so the read that follows returns zero or fails
        // and the caller ends.
        return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
}

bool ReadExact(int Fd, int StopFd, uint8_t* Buf, size_t Len) {
    size_t got = 0;
    while (got < Len) {
        // Waits without a time limit; only data, an end of the stream or a stop returns.
        if (!WaitReadable(Fd, StopFd, -1)) return false;
        const ssize_t n = read(Fd, Buf + got, Len - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

bool WriteAll(int Fd, const uint8_t* Buf, size_t Len, bool Socket) {
    while (Len > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of a SIGPIPE.
        const ssize_t n = Socket ? send(Fd, Buf, Len, MSG_NOSIGNAL) : write(Fd, Buf, Len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        Buf += n;
        Len -= size_t(n);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> TcpFrame(uint16_t TransId, uint8_t Unit, const std::vector<uint8_t>& Pdu) {
    // The length field counts the unit byte as well: a 6-byte PDU gives 7, and the frame is 7 + 6
    // = 13 bytes.
    const size_t Length = Pdu.size() + 1;
    std::vector<uint8_t> F = {uint8_t(TransId >> 8), uint8_t(TransId), 0,   0,
                              uint8_t(Length >> 8),  uint8_t(Length),  Unit};
    F.insert(F.end(), Pdu.begin(), Pdu.end());
    return F;
}

std::vector<uint8_t> RtuFrame(uint8_t Unit, const std::vector<uint8_t>& Pdu) {
    std::vector<uint8_t> F = {Unit};
    F.insert(F.end(), Pdu.begin(), Pdu.end());
    // The CRC covers the unit and PDU and is appended low byte first.
    const uint16_t Crc = CalcCRC16(F, int32_t(F.size()));
    F.push_back(uint8_t(Crc));
    F.push_back(uint8_t(Crc >> 8));
    return F;
}

std::vector<uint8_t> ForeignTcpFrame(uint16_t TransId) {
    // Flipping the top bit always gives an id other than the request's, under a well-formed answer
    // to a read of 2 registers.
    return TcpFrame(uint16_t(TransId ^ 0x8000), 1, {4, 4, 0x12, 0x34, 0x56, 0x78});
}

std::vector<uint8_t> ExceptionPdu(uint8_t Function, uint8_t Code) {
    // Sets the high bit of the function, so function 4 answers as 0x84.
    return {uint8_t(Function | 0x80), Code};
}

// ---- common part ----

TFakeMeter::TFakeMeter(TFraming Framing) : Framing(Framing) {
    // The pipe is only written by Stop and never read, so every poll on its read end wakes once
    // Stop has run.
    if (pipe2(StopPipe, O_CLOEXEC) != 0) throw std::runtime_error("fake meter: pipe");
}

TFakeMeter::~TFakeMeter() {
    close(StopPipe[0]);
    close(StopPipe[1]);
}

void TFakeMeter::SetInputRegister(uint16_t Address, uint16_t Value) {
    std::lock_guard lock(Mutex);
    InputRegisters[Address] = Value;
}

void TFakeMeter::SetInputBytes(uint16_t First, std::span<const uint8_t> Bytes) {
    std::lock_guard lock(Mutex);
    // Packs bytes big-endian two to a register; an odd byte pads with zero, so "ABC" at 10 sets 10
    // to 0x4142 and 11 to 0x4300. Addresses wrap at 65535.
    for (size_t i = 0; i < Bytes.size(); i += 2) {
        const uint8_t Lo = i + 1 < Bytes.size() ? Bytes[i + 1] : 0;
        InputRegisters[uint16_t(First + i / 2)] = uint16_t(Bytes[i] << 8 | Lo);
    }
}

void TFakeMeter::SetInputText(uint16_t First, std::string_view Text) {
    SetInputBytes(First, {reinterpret_cast<const uint8_t*>(Text.data()), Text.size()});
}

void TFakeMeter::SetInputFloat(uint16_t First, float Value) {
    // The float's bits go high byte first across two registers, First and First + 1.
    const uint32_t Bits = std::bit_cast<uint32_t>(Value);
    const uint8_t B[4] = {uint8_t(Bits >> 24), uint8_t(Bits >> 16), uint8_t(Bits >> 8),
                          uint8_t(Bits)};
    SetInputBytes(First, B);
}

bool TFakeMeter::Coil(uint16_t Address) const {
    std::lock_guard lock(Mutex);
    auto it = Coils.find(Address);
    // A coil never written reads as off.
    return it != Coils.end() && it->second;
}

void TFakeMeter::SetHook(TReplyHook NewHook) {
    std::lock_guard lock(Mutex);
    Hook = std::move(NewHook);
}

std::vector<TFakeRequest> TFakeMeter::Requests() const {
    std::lock_guard lock(Mutex);
    // Returns a copy, so the caller can read it while the threads go on logging.
    return Log;
}

size_t TFakeMeter::RequestCount() const {
    std::lock_guard lock(Mutex);
    return Log.size();
}

// Caller holds the lock.
std::vector<uint8_t> TFakeMeter::DefaultPdu(const TFakeRequest& R) {
    switch (R.Function) {
        case 4: {
            // Counts outside 1-125 are refused with exception code 3; registers never set read as
            // 0.
            if (R.Data < 1 || R.Data > 125) return ExceptionPdu(4, 3);
            std::vector<uint8_t> Pdu = {4, uint8_t(R.Data * 2)};
            for (unsigned i = 0; i < R.Data; ++i) {
                auto it = InputRegisters.find(uint16_t(R.Register + i));
                const uint16_t V = it == InputRegisters.end() ? 0 : it->second;
                Pdu.push_back(uint8_t(V >> 8));
                Pdu.push_back(uint8_t(V));
            }
            return Pdu;
        }
        case 5:
            // A coil write takes only 0xFF00 (on) or 0x0000 (off), and a valid one echoes the
            // request's address and value.
            if (R.Data != 0xFF00 && R.Data != 0x0000) return ExceptionPdu(5, 3);
            Coils[R.Register] = R.Data == 0xFF00;
            return {5, uint8_t(R.Register >> 8), uint8_t(R.Register), uint8_t(R.Data >> 8),
                    uint8_t(R.Data)};
        default:
            // Any other function answers with exception code 1.
            return ExceptionPdu(R.Function, 1);
    }
}

TFakeReply TFakeMeter::Serve(TFakeRequest Request) {
    TFakeReply Reply;
    TReplyHook H;
    {
        std::lock_guard lock(Mutex);
        // The index is the request's place in the log, set before it is added.
        Request.Index = int(Log.size());
        Log.push_back(Request);
        // A request with a bad CRC is logged but answered with nothing, which Deliver treats as
        // silence.
        if (!Request.CrcOk) return Reply;
        const auto Pdu = DefaultPdu(Request);
        Reply.Bytes = Framing == TFraming::Rtu ? RtuFrame(Request.Unit, Pdu)
                                               : TcpFrame(Request.TransId, Request.Unit, Pdu);
        // The hook is copied under the lock and run after it is released; it may change the reply
        // before it goes out.
        H = Hook;
    }
    if (H) H(Request, Reply);
    return Reply;
}

bool TFakeMeter::StopWait(std::chrono::milliseconds Ms) const {
    pollfd p{StopPipe[0], POLLIN, 0};
    const auto End = TFakeClock::now() + Ms;
    for (;;) {
        // Rounded up, so a remainder under a millisecond doesn't become a zero poll that spins. A
        // zero Ms polls once and returns, which ReadLoop uses to check for a stop without waiting.
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(End - TFakeClock::now());
        const int n = poll(&p, 1, int(std::max<int64_t>(Left.count(), 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) return true;
        if (TFakeClock::now() >= End) return false;
    }
}

bool TFakeMeter::Deliver(const TFakeReply& Reply,
                         const std::function<bool(const uint8_t*, size_t)>& Write) {
    // An empty reply is silence and counts as done, not as delivered.
    if (Reply.Bytes.empty()) return true;
    if (Reply.Delay.count() > 0 && StopWait(Reply.Delay)) return false;
    size_t At = 0;
    for (size_t i = 0; At < Reply.Bytes.size(); ++i) {
        if (i > 0 && Reply.Gap.count() > 0 && StopWait(Reply.Gap)) return false;
        // Pieces sets the size of each write, and the last write takes the rest. With 9 bytes and
        // Pieces {2, 3} it writes 2, 3 and 4 bytes, with Gap between writes.
        const size_t Len = i < Reply.Pieces.size()
                               ? std::min(Reply.Pieces[i], Reply.Bytes.size() - At)
                               : Reply.Bytes.size() - At;
        if (!Write(Reply.Bytes.data() + At, Len)) return false;
        At += Len;
    }
    // Counted only once every byte of the reply has been written.
    Delivered.fetch_add(1);
    return true;
}

bool TFakeMeter::Spawn(std::function<void()> Fn) {
    std::lock_guard lock(Mutex);
    // After Stop no thread may start, so the join in Stop covers every thread there is.
    if (Stopped) return false;
    Threads.emplace_back(std::move(Fn));
    return true;
}

void TFakeMeter::Stop() {
    std::vector<std::thread> Running;
    {
        std::lock_guard lock(Mutex);
        // A second Stop, such as the destructor's after a test's own, returns at once.
        if (Stopped) return;
        Stopped = true;
    }
    // Never read: the pipe stays readable and wakes every wait at once.
    const char c = 1;
    (void)!write(StopPipe[1], &c, 1);
    // Spawn refuses from here on, so the list cannot grow while it is joined.
    {
        std::lock_guard lock(Mutex);
        Running.swap(Threads);
    }
    for (auto& t : Running) t.join();
}

// ---- Modbus TCP ----

TFakeTcpMeter::TFakeTcpMeter() : TFakeMeter(TFraming::Tcp) {
    Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(Listener, 8) != 0 ||
        getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error(std::string("fake meter: listen: ") + std::strerror(errno));
    FPort = ntohs(a.sin_port);
    // Started last, after the listener and port are ready for AcceptLoop to use.
    Spawn([this] { AcceptLoop(); });
}

TFakeTcpMeter::~TFakeTcpMeter() {
    Stop();
    close(Listener);
}

void TFakeTcpMeter::AcceptLoop() {
    while (WaitReadable(Listener, StopPipe[0], -1)) {
        const int Fd = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (Fd < 0) continue;
        // A connection accepted during Stop is closed here, since its thread can't start.
        if (!Spawn([this, Fd] { ServeConnection(Fd); })) close(Fd);
    }
}

void TFakeTcpMeter::ServeConnection(int Fd) {
    for (;;) {
        uint8_t Head[7];
        if (!ReadExact(Fd, StopPipe[0], Head, 7)) break;
        // The length field already counts the unit byte in the header, so Body - 1 bytes follow
        // it; a length of 0 ends the connection.
        const size_t Body = size_t(Head[4] << 8 | Head[5]);
        if (Body < 1) break;
        std::vector<uint8_t> Frame(Head, Head + 7);
        Frame.resize(7 + Body - 1);
        if (!ReadExact(Fd, StopPipe[0], Frame.data() + 7, Body - 1)) break;
        TFakeRequest R;
        R.At = TFakeClock::now();
        R.TransId = uint16_t(Frame[0] << 8 | Frame[1]);
        R.Unit = Frame[6];
        // Function, register and data are filled only when the frame holds them, but shorter
        // frames are still logged and served.
        if (Frame.size() >= 12) {
            R.Function = Frame[7];
            R.Register = uint16_t(Frame[8] << 8 | Frame[9]);
            R.Data = uint16_t(Frame[10] << 8 | Frame[11]);
        }
        R.Frame = std::move(Frame);
        const uint16_t TransId = R.TransId;
        const TFakeReply Reply = Serve(std::move(R));
        const bool Sent =
            Deliver(Reply, [Fd](const uint8_t* B, size_t N) { return WriteAll(Fd, B, N, true); });
        if (!Sent) break;
        if (Reply.Flood.count() > 0 && !Flood(Fd, TransId, Reply.Flood)) break;
        if (Reply.Trickle.count() > 0 && !Trickle(Fd, Reply.TrickleEvery, Reply.Trickle)) break;
        // A zero linger makes the close after the loop reset the connection.
        if (Reply.Close) {
            if (Reply.Reset) {
                const linger L{1, 0};
                setsockopt(Fd, SOL_SOCKET, SO_LINGER, &L, sizeof L);
            }
            break;
        }
    }
    close(Fd);
}

bool TFakeTcpMeter::Flood(int Fd, uint16_t TransId, std::chrono::milliseconds For) {
    // Many frames per send: the link reads them one by one, so the socket never runs dry.
    std::vector<uint8_t> Burst;
    // 64 foreign frames per burst. After a partial send, At keeps its place in the burst modulo
    // its size, so the stream stays made of whole frames.
    for (int i = 0; i < 64; ++i) {
        const auto F = ForeignTcpFrame(TransId);
        Burst.insert(Burst.end(), F.begin(), F.end());
    }
    const auto End = TFakeClock::now() + For;
    size_t At = 0;
    while (TFakeClock::now() < End) {
        const ssize_t n =
            send(Fd, Burst.data() + At, Burst.size() - At, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            At = (At + size_t(n)) % Burst.size();
            continue;
        }
        // A full send buffer waits up to 10 ms for room or a stop; any other send error ends the
        // connection.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd p[2] = {{Fd, POLLOUT, 0}, {StopPipe[0], POLLIN, 0}};
        if (poll(p, 2, 10) > 0 && (p[1].revents & POLLIN)) return false;
    }
    // End on a frame boundary, so the answers that follow are read as frames.
    return At == 0 || WriteAll(Fd, Burst.data() + At, Burst.size() - At, true);
}

bool TFakeTcpMeter::Trickle(int Fd, std::chrono::milliseconds Every,
                            std::chrono::milliseconds For) {
    // One filler byte every Every, until For has passed or a stop comes.
    const uint8_t Byte = 0x55;
    const auto End = TFakeClock::now() + For;
    while (TFakeClock::now() < End) {
        if (StopWait(Every)) return false;
        if (!WriteAll(Fd, &Byte, 1, true)) return false;
    }
    return true;
}

// ---- Modbus RTU ----

TFakeRtuMeter::TFakeRtuMeter() : TFakeMeter(TFraming::Rtu) {
    char Name[128] = {};
    termios Raw{};
    cfmakeraw(&Raw);
    if (openpty(&Master, &Slave, Name, &Raw, nullptr) != 0)
        throw std::runtime_error(std::string("fake meter: openpty: ") + std::strerror(errno));
    fcntl(Master, F_SETFD, FD_CLOEXEC);
    fcntl(Slave, F_SETFD, FD_CLOEXEC);
    // The name of the slave side, which the link under test opens as its serial port.
    SlaveName = Name;
    Spawn([this] { ReadLoop(); });
}

TFakeRtuMeter::~TFakeRtuMeter() {
    Stop();
    close(Master);
    close(Slave);
}

void TFakeRtuMeter::Write(std::span<const uint8_t> Bytes) {
    // Lets a test put raw bytes on the line, outside any request.
    WriteAll(Master, Bytes.data(), Bytes.size(), false);
}

// Every request of the link is 8 bytes. A frame left incomplete for 100 ms is dropped, as a real
// device resynchronises on the line's silence.
void TFakeRtuMeter::ReadLoop() {
    std::vector<uint8_t> Frame;
    for (;;) {
        // Without a partial frame the wait has no limit; with one it is 100 ms, after which the
        // partial frame is dropped unless a stop is pending.
        if (!WaitReadable(Master, StopPipe[0], Frame.empty() ? -1 : 100)) {
            if (StopWait(std::chrono::milliseconds(0))) return;
            Frame.clear();
            continue;
        }
        uint8_t Buf[64];
        // Reads no more than the 8 - Frame.size() bytes the frame still needs, so bytes of the
        // next request stay on the line.
        const ssize_t n = read(Master, Buf, std::min<size_t>(sizeof Buf, 8 - Frame.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // No reader on the slave side yet: wait for one instead of spinning.
            if (StopWait(std::chrono::milliseconds(10))) return;
            continue;
        }
        Frame.insert(Frame.end(), Buf, Buf + n);
        if (Frame.size() < 8) continue;
        TFakeRequest R;
        R.At = TFakeClock::now();
        R.Unit = Frame[0];
        R.Function = Frame[1];
        R.Register = uint16_t(Frame[2] << 8 | Frame[3]);
        R.Data = uint16_t(Frame[4] << 8 | Frame[5]);
        // The CRC covers the first 6 bytes and must follow them low byte first; a mismatch marks
        // the request and it goes unanswered.
        const uint16_t Crc = CalcCRC16(Frame, 6);
        R.CrcOk = Frame[6] == uint8_t(Crc) && Frame[7] == uint8_t(Crc >> 8);
        R.Frame = std::move(Frame);
        Frame.clear();
        const TFakeReply Reply = Serve(std::move(R));
        if (!Deliver(Reply,
                     [this](const uint8_t* B, size_t N) { return WriteAll(Master, B, N, false); }))
            return;
    }
}
