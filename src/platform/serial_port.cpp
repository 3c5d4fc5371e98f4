#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd_wait.h"

namespace {

bool SpeedOf(int Baud, speed_t& Speed) {
    struct Row {
        int baud;
        speed_t speed;
    };
    static constexpr Row rows[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
        {460800, B460800},
#endif
#ifdef B921600
        {921600, B921600},
#endif
    };
    for (const Row& r : rows) {
        if (r.baud == Baud) {
            Speed = r.speed;
            return true;
        }
    }
    return false;
}

}  // namespace

TBlockSerial::~TBlockSerial() {
    CloseDevice();
}

void TBlockSerial::CloseDevice() {
    if (FHandle >= 0) {
        ioctl(FHandle, TIOCNXCL);
        flock(FHandle, LOCK_UN);
        close(FHandle);
        FHandle = -1;
    }
    FDevice.clear();
}

bool TBlockSerial::NotOpen() {
    if (FHandle >= 0) return false;
    if (FLastError == 0) FLastError = EBADF;
    return true;
}

void TBlockSerial::Connect(const std::string& DeviceName) {
    CloseDevice();
    // O_NONBLOCK only for the open itself: without it a modem line without carrier can hang here.
    const int fd = open(DeviceName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FLastError = errno;
        return;
    }
    // flock() locks belong to the open file, so a second open in this same process is refused
    // too (record locks would not be). TIOCEXCL adds the terminal's own guard for other programs
    // that do not take the lock; root passes it, which is why the lock comes first.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        FLastError = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return;
    }
    if (!isatty(fd)) {
        FLastError = ENOTTY;
        close(fd);
        return;
    }
    ioctl(fd, TIOCEXCL);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        FLastError = errno;
        close(fd);
        return;
    }
    FHandle = fd;
    FDevice = DeviceName;
    FLastError = 0;
}

void TBlockSerial::Config(int Baud, int DataBits, char Parity, int StopBits, bool SoftFlow,
                          bool HardFlow) {
    if (NotOpen()) return;
    termios t{};
    if (tcgetattr(FHandle, &t) != 0) {
        FLastError = errno;
        return;
    }
    cfmakeraw(&t);
    speed_t speed;
    if (!SpeedOf(Baud, speed)) {
        FLastError = EINVAL;
        return;
    }
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);

    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    t.c_cflag &= ~CMSPAR;
#endif
    switch (DataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        case 8:
            t.c_cflag |= CS8;
            break;
        default:
            FLastError = EINVAL;
            return;
    }
    switch (Parity) {
        case 'N':
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
#ifdef CMSPAR
        // Stick parity: with CMSPAR the parity bit is the constant PARODD says (1 = mark).
        case 'M':
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            t.c_cflag |= PARENB | CMSPAR;
            break;
#endif
        default:
            FLastError = EINVAL;
            return;
    }
    switch (StopBits) {
        case 0:
            break;
        // termios has no 1.5 stop bits. Two is the nearest and is read correctly by any receiver
        // that expects 1.5 (receivers test only the first stop bit); the extra half bit only
        // lengthens each character.
        case 1:
        case 2:
            t.c_cflag |= CSTOPB;
            break;
        default:
            FLastError = EINVAL;
            return;
    }
    t.c_cflag |= CLOCAL | CREAD;
    if (HardFlow) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (SoftFlow) t.c_iflag |= IXON | IXOFF;
    // Reads never block: every read follows a readiness wait or a count of waiting bytes.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    if (tcsetattr(FHandle, TCSANOW, &t) != 0) {
        FLastError = errno;
        return;
    }
    // tcsetattr() succeeds when any one change took; a driver that refused the speed must not
    // leave the link running at a rate nobody asked for. The framing bits are not compared: a
    // pseudo-terminal, which has no framing, always reports 8 bits without parity.
    termios now{};
    if (tcgetattr(FHandle, &now) != 0) {
        FLastError = errno;
        return;
    }
    if (cfgetospeed(&now) != speed || cfgetispeed(&now) != speed) {
        FLastError = EINVAL;
        return;
    }
    FLastError = 0;
}

bool TBlockSerial::CanRead(int TimeoutMs) {
    if (NotOpen()) return false;
    return WaitFd(FHandle, POLLIN, TimeoutMs, FLastError) > 0;
}

bool TBlockSerial::CanWrite(int TimeoutMs) {
    if (NotOpen()) return false;
    const int ev = WaitFd(FHandle, POLLOUT, TimeoutMs, FLastError);
    return ev > 0 && (ev & POLLOUT) != 0;
}

int TBlockSerial::SendBuffer(const void* Buf, int Len) {
    if (NotOpen()) return 0;
    return WriteAll(FHandle, Buf, Len, false, FLastError);
}

int TBlockSerial::WaitingData() {
    if (NotOpen()) return 0;
    return PendingBytes(FHandle, FLastError);
}

std::string TBlockSerial::RecvPacket(int TimeoutMs) {
    if (NotOpen()) return {};
    std::string taken = ReadPending(FHandle, false, FLastError);
    if (!taken.empty() || FLastError != 0) return taken;
    if (!CanRead(TimeoutMs)) {
        if (FLastError == 0) FLastError = ETIMEDOUT;
        return taken;
    }
    taken = ReadPending(FHandle, false, FLastError);
    if (taken.empty() && FLastError == 0) {
        // Readable with nothing counted: a hang-up or a device error. One read brings out its
        // error number instead of passing it off as silence.
        char c;
        const ssize_t n = read(FHandle, &c, 1);
        if (n > 0) return std::string(1, c);
        FLastError = n < 0 ? errno : ETIMEDOUT;
    }
    return taken;
}
