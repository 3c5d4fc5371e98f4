#pragma once
// The logger's settings: the values that the link and the measurement writer read, and their
// defaults. They live below both so that neither depends on the window; the window resets them at
// start and then overwrites them from the command line. Nothing is read from or written to a
// configuration file. All of them are final before the event loop starts, except DevAddr, which
// the window may change while the RTU link runs.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// A private address so that a forgotten "-a" never reaches a stranger's device.
inline constexpr std::string_view DefaultHostAddress = "192.168.1.254";
inline constexpr std::string_view DefaultHostPort = "502";
inline constexpr std::string_view DefaultSerialPort = "/dev/ttyUSB1";
inline constexpr int32_t DefaultSerialBaud = 9600;
inline constexpr int32_t DefaultSerialDataBits = 8;
inline constexpr int32_t DefaultSerialStopBits = 0;
inline constexpr char DefaultSerialParity = 'N';
inline constexpr uint8_t DefaultDevAddr = 1;
inline constexpr std::string_view DefaultWindowTitle = "Tarv ZMTx Energy Logger";
inline constexpr int32_t DefaultSavePeriod = 10;

extern std::string HostAddress;  // meter IP address or host name (TCP)
extern std::string HostPort;     // TCP port text
extern std::string SerialPort;   // serial device path (RTU)
extern int32_t SerialBaud;
extern int32_t SerialDataBits;
extern int32_t SerialStopBits;  // 0 = one, 1 = one and a half, 2 = two stop bits
extern char SerialParity;       // upper-case parity letter
// Atomic because the RTU link thread reads it for every request while the window may change it.
extern std::atomic<uint8_t> DevAddr;
extern std::string WindowTitle;  // caption while connected
extern int32_t SavePeriod;       // seconds between saved measurements; -1 = no saving
extern bool RtuMode;             // Modbus RTU on SerialPort instead of Modbus TCP

extern double StartTime;  // date-time (days since 1899-12-30) of start-up; saving waits on it

// The five serial settings as one value: an RTU link takes them together when its run starts
// and hands them to its port, so nothing below reads them again while the run goes on.
struct TSerialLine {
    std::string Port{DefaultSerialPort};
    int32_t Baud = DefaultSerialBaud;
    int32_t DataBits = DefaultSerialDataBits;
    char Parity = DefaultSerialParity;
    int32_t StopBits = DefaultSerialStopBits;
};
TSerialLine GetSerialLine();
void SetSerialLine(const TSerialLine& Line);

// Sets every value above to its default. StartTime is left to the caller, who knows when the
// program started.
void ResetSettings();

// Home folder (or the temporary folder when HOME is unset or empty) + "Documents/". The folder is
// looked up once per process; callers may be on any thread.
std::string DocumentsDir();
// Forgets the looked-up folder so that tests can run it again under another environment.
void ResetDocumentsDirForTest();
// The maker's folder in the user's documents: every model's folders go below it.
inline constexpr std::string_view MakerFolderName = "Tarv Quorvin Service";
// DocumentsDir (with or without "/" at its end) + "Tarv Quorvin Service/".
std::string MakerDir(std::string_view DocumentsDir);
// MakerDir(DocumentsDir()) + "ZMTx/".
std::string DefaultDataDir();
