#pragma once
// The logger's settings: defaults set once at start, then overwritten from the command line.
// Nothing is read from or written to a configuration file. All of them are final before the event
// loop starts, except DevAddr, which the window may change while the RTU link runs.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A private address so that a forgotten "-a" never reaches a stranger's device.
inline constexpr std::string_view DefaultHostAddress = "192.168.1.254";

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
extern std::string HelpText;

// Home folder (or the temporary folder when HOME is unset or empty) + "Documents/". The folder is
// looked up once per process; callers may be on any thread.
std::string DocumentsDir();
// Forgets the looked-up folder so that tests can run it again under another environment.
void ResetDocumentsDirForTest();
// DocumentsDir() + "Tarv Quorvin Service/ZMTx/".
std::string DefaultDataDir();

// Sets every setting to its default, records StartTime and the default data folder.
void InitSettings();

struct StartSwitches {
    bool Connect = false;   // c / conn
    bool Minimize = false;  // m / min
    bool NoComm = false;    // n / nocomm
    bool Help = false;      // ? / help
};

// Applies the value options and the rtu switch from the arguments after the program name and
// returns the start-up switches. Unreadable numbers give their fallback; empty values change
// nothing. SavePeriod is left unclamped: the clamp comes after the help box.
StartSwitches ApplyCommandLine(const std::vector<std::string>& Args);

// Below -1 becomes 5, above 3599 becomes 3599; -1 (no saving), 0 and 1..3599 stay.
void ClampSavePeriod();
