/*
 * Holds the logger's settings as process-wide values that start at their header defaults and go
 * back to them through ResetSettings. It also finds the user's home or temporary folder once,
 * caching it under a mutex, and builds the documents, maker and data folder paths on top of it.
 */
#include "settings/settings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/path_text.h"

namespace {

std::mutex HomeMutex;
std::optional<std::string> HomeFolder;

std::string NonEmptyEnv(const char* Name) {
    const char* V = std::getenv(Name);
    return V ? std::string(V) : std::string();
}

std::string LookUpHomeFolder() {
    if (std::string Home = NonEmptyEnv("HOME"); !Home.empty()) return WithTrailingSlash(Home);
    for (const char* Name : {"TEMP", "TMP", "TMPDIR"})
        if (std::string Tmp = NonEmptyEnv(Name); !Tmp.empty()) return WithTrailingSlash(Tmp);
    return "/tmp/";
}

}  // namespace

std::string HostAddress{DefaultHostAddress};
std::string HostPort{DefaultHostPort};
std::string SerialPort{DefaultSerialPort};
int32_t SerialBaud = DefaultSerialBaud;
int32_t SerialDataBits = DefaultSerialDataBits;
int32_t SerialStopBits = DefaultSerialStopBits;
char SerialParity = DefaultSerialParity;
std::atomic<uint8_t> DevAddr{DefaultDevAddr};
std::string WindowTitle{DefaultWindowTitle};
int32_t SavePeriod = DefaultSavePeriod;
bool RtuMode = false;
double StartTime = 0.0;

void ResetSettings() {
    SavePeriod = DefaultSavePeriod;
    DevAddr = DefaultDevAddr;
    // A default-built TSerialLine carries the Default* serial values, so this one call resets the
    // port, baud, data bits, parity and stop bits together.
    SetSerialLine(TSerialLine{});
    HostAddress = DefaultHostAddress;
    HostPort = DefaultHostPort;
    WindowTitle = DefaultWindowTitle;
    RtuMode = false;
}

TSerialLine GetSerialLine() {
    return {SerialPort, SerialBaud, SerialDataBits, SerialParity, SerialStopBits};
}

void SetSerialLine(const TSerialLine& Line) {
    SerialPort = Line.Port;
    SerialBaud = Line.Baud;
    SerialDataBits = Line.DataBits;
    SerialParity = Line.Parity;
    SerialStopBits = Line.StopBits;
}

std::string DocumentsDir() {
    std::lock_guard Lock(HomeMutex);
    // Holding the lock across the lookup means concurrent first calls search the environment once
    // and all see the same folder; later changes to HOME go unseen until ResetDocumentsDirForTest.
    if (!HomeFolder) HomeFolder = LookUpHomeFolder();
    return *HomeFolder + "Documents/";
}

void ResetDocumentsDirForTest() {
    std::lock_guard Lock(HomeMutex);
    HomeFolder.reset();
}

std::string MakerDir(std::string_view DocumentsDir) {
    return WithTrailingSlash(DocumentsDir) + std::string(MakerFolderName) + "/";
}

std::string DefaultDataDir() {
    return MakerDir(DocumentsDir()) + "ZMTx/";
}
