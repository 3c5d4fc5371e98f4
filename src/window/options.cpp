/*
 * Resets the settings to their defaults and writes the command-line options into them.
 * ApplyCommandLine looks each option up by letter or long name, parses numbers with a fallback for
 * each option and sets the globals. ClampSavePeriod is a separate step that the caller runs
 * afterwards. The help text is built at static initialisation and again by InitSettings.
 */
#include "window/options.h"

#include "platform/clock.h"
#include "window/command_line.h"
#include "window/meter_view.h"

namespace {

// An unreadable save period means "as often as possible", not "keep the default".
constexpr int32_t UnreadableSavePeriod = 1;

// Kept with "/" as the option list was first written; shown with "-", the option character the
// parser accepts.
constexpr std::string_view HelpSource =
    "Command line parameters:\n"
    "\n"
    "/a /addr : IP address of device\n"
    "/p /port : port of device (Serial or TCP port no.)\n"
    "/d /dev : Modbus Device ID (1)\n"
    "/b /baud : Serial port speed (9600)\n"
    "/f /datab : Data bits (8)\n"
    "/g /stopb : Stop bits (1)\n"
    "/k /pari : Parity (N)\n"
    "/t /title : Application window title\n"
    "/s /saveperiod : pause in seconds between saving of measured values (-1 : disable saving)\n"
    "/c /conn : connect to device on startup\n"
    "/m /min : minimize on startup\n"
    "/n /nocomm : disable Communication tab";

std::string BuildHelpText() {
    std::string Text(HelpSource);
    // Every slash is replaced, and in HelpSource the option prefixes are the only slashes.
    for (char& C : Text)
        if (C == '/') C = '-';
    return Text;
}

}  // namespace

// Built during static initialisation, so the text exists even before InitSettings runs.
std::string HelpText = BuildHelpText();

void InitSettings() {
    StartTime = Now();
    ResetMeterView(DefaultDataDir());
    ResetSettings();
    HelpText = BuildHelpText();
}

StartSwitches ApplyCommandLine(const std::vector<std::string>& Args) {
    // An empty Value, whatever its cause, leaves the matching setting unchanged in each test
    // below.
    auto ValueOf = [&Args](char Letter, std::string_view Name) {
        return FindOption(Args, Letter, Name).Value;
    };

    if (auto V = ValueOf('d', "dev"); !V.empty())
        DevAddr = static_cast<uint8_t>(static_cast<uint32_t>(ParseOptionNumber(V, DefaultDevAddr)));
    if (auto V = ValueOf('b', "baud"); !V.empty())
        SerialBaud = ParseOptionNumber(V, DefaultSerialBaud);
    if (auto V = ValueOf('f', "datab"); !V.empty())
        SerialDataBits = ParseOptionNumber(V, DefaultSerialDataBits);
    if (auto V = ValueOf('g', "stopb"); !V.empty())
        SerialStopBits = ParseOptionNumber(V, DefaultSerialStopBits);
    if (auto V = ValueOf('k', "pari"); !V.empty()) {
        // Only the first character counts and a lower-case letter is raised, so "even" gives 'E'.
        char C = V[0];
        SerialParity = (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
    }
    if (auto V = ValueOf('a', "addr"); !V.empty()) HostAddress = V;
    if (auto V = ValueOf('p', "port"); !V.empty()) {
        // One option serves both links: a TCP port number or a serial device path.
        HostPort = V;
        // Both are set, so whichever link the later mode uses finds the value.
        SerialPort = V;
    }
    if (auto V = ValueOf('t', "title"); !V.empty()) WindowTitle = V;
    if (auto V = ValueOf('s', "saveperiod"); !V.empty())
        SavePeriod = ParseOptionNumber(V, UnreadableSavePeriod);

    // The rtu switch can only turn RTU mode on; leaving it out keeps the current mode.
    if (HasOption(Args, 'r', "rtu")) RtuMode = true;

    StartSwitches S;
    // The start-up switches are returned, not stored in any setting.
    S.Connect = HasOption(Args, 'c', "conn");
    S.Minimize = HasOption(Args, 'm', "min");
    S.NoComm = HasOption(Args, 'n', "nocomm");
    S.Help = HasOption(Args, '?', "help");
    return S;
}

void ClampSavePeriod() {
    // Values from -1 to 3599 fail both tests and stay as they are.
    if (SavePeriod < -1)
        SavePeriod = 5;
    else if (SavePeriod > 3599)
        SavePeriod = 3599;
}
