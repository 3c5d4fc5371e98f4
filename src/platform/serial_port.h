#pragma once
// Blocking serial port used by the Modbus RTU link, raw 8-bit transport with no flow control
// unless asked. Nothing here throws: every operation leaves its outcome in LastError(), 0 for
// success, otherwise an errno value (EBUSY when another opener holds the device, EINVAL for a
// setting the port cannot take).
#include <string>

class TBlockSerial {
  public:
    TBlockSerial() = default;
    ~TBlockSerial();
    TBlockSerial(const TBlockSerial&) = delete;
    TBlockSerial& operator=(const TBlockSerial&) = delete;

    // Opens the device and locks it exclusively, against other openers in this process as well
    // as in others. A port that is already open is closed first.
    void Connect(const std::string& DeviceName);

    // Raw mode with Baud (a standard termios speed), DataBits 5 to 8, Parity 'N', 'E', 'O', 'M'
    // (mark) or 'S' (space), StopBits 0 = 1, 1 = 1.5, 2 = 2. Anything the port cannot take is
    // EINVAL and leaves the earlier settings in place. On a port that failed to open, the open's
    // error is kept, so one check after configuring reports why the link could not start.
    void Config(int Baud, int DataBits, char Parity, int StopBits, bool SoftFlow, bool HardFlow);

    bool CanRead(int TimeoutMs);
    bool CanWrite(int TimeoutMs);
    // Writes all Len bytes or stops at the first error; returns the bytes written.
    int SendBuffer(const void* Buf, int Len);
    // Received bytes that can be read at once; 0 with LastError set when the query fails.
    int WaitingData();
    // All bytes waiting now; when none wait, the bytes that arrive within TimeoutMs (empty and
    // LastError 110 when none came).
    std::string RecvPacket(int TimeoutMs);

    // The device name in use; empty while no device is open.
    const std::string& Device() const { return FDevice; }
    int LastError() const { return FLastError; }

  private:
    void CloseDevice();
    bool NotOpen();

    int FHandle = -1;
    int FLastError = 0;
    std::string FDevice;
};
