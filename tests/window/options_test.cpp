/*
 * Tests the command-line handling. ParseOptionNumber turns a text into a 32-bit number or a
 * fallback, and FindOption finds one option by its letter or full name. ApplyCommandLine writes
 * the options into the global settings and returns the start switches, and ClampSavePeriod then
 * limits the save period. InitSettings restores every default, builds the help text and records
 * the start time, so each case calls it before applying a command line. The last test checks the
 * help text's layout.
 */
#include "window/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "window/command_line.h"
#include "window/meter_view.h"

namespace {

using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Number conversion

TEST(ParseOptionNumber, AcceptsTheDocumentedSyntaxAndFallsBackOnEverythingElse) {
    // No case text parses to this value, so any failure shows as a mismatch.
    constexpr int32_t Fb = -777;
    // Accepted forms are leading blanks, at most one sign, then decimal digits, or $, x or 0x for
    // hex, % for binary and & for octal. Nothing may follow the digits. The range is checked with
    // the sign applied: -$80000000 gives INT32_MIN but $80000000 fails.
    struct Case {
        const char* Text;
        int32_t Expected;
    } Cases[] = {
        {"42", 42},
        {"007", 7},
        {" \t 42", 42},
        {"+42", 42},
        {"-42", -42},
        {"$1F", 31},
        {"x1f", 31},
        {"0x10", 16},
        {"-$10", -16},
        {"%101", 5},
        {"&17", 15},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", 2147483647},
        {"-$80000000", INT32_MIN},
        // Out of range, including values that would wrap back into range if accumulated blindly.
        {"2147483648", Fb},
        {"-2147483649", Fb},
        {"$80000000", Fb},
        {"$FFFFFFFF", Fb},
        {"$1FFFFFFFF", Fb},
        {"18446744073709551617", Fb},
        // Digits outside the base, empty digit strings, stray characters.
        {"&8", Fb},
        {"%2", Fb},
        {"$G", Fb},
        {"12a", Fb},
        {"", Fb},
        {" ", Fb},
        {"-", Fb},
        {"$", Fb},
        {"0x", Fb},
        {"12 ", Fb},
        {"1 2", Fb},
        {"- 5", Fb},
        {"--5", Fb},
        {"1.5", Fb},
        {"1e3", Fb},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ParseOptionNumber(C.Text, Fb), C.Expected) << "\"" << C.Text << "\"";
}

// ---------------------------------------------------------------------------------------------
// Option lookup

TEST(FindOption, ValueFormsAndSearchOrder) {
    // -x takes the next argument as its value unless that argument starts with '-'. --x=value
    // takes the text after the first '='. Names match without regard to case. The two-dash form
    // without '=' is found with an empty value, and so is a one-dash option with nothing usable
    // after it.
    struct Case {
        Args A;
        bool Found;
        std::string Value;
    } Cases[] = {
        {{}, false, ""},
        {{"-t", "Hall"}, true, "Hall"},
        {{"--t=Hall"}, true, "Hall"},
        {{"--title=a=b"}, true, "a=b"},  // value is everything after the first "="
        {{"-TITLE", "Hall"}, true, "Hall"},
        {{"--TiTlE=Hall"}, true, "Hall"},
        {{"-t"}, true, ""},
        {{"-t", "-m"}, true, ""},
        {{"-t", "-"}, true, ""},
        {{"--title", "Hall"}, true, ""},
        {{"--title"}, true, ""},
        {{"-title=Hall"}, false, ""},  // "=" belongs to the name in the one-dash form
        {{"t", "Hall"}, false, ""},
        {{"-", "t"}, false, ""},
        {{"--", "t"}, false, ""},
        {{"---t=x"}, false, ""},
        {{"-ti", "Hall"}, false, ""},  // no prefix matching
        // The letter anywhere wins over the name anywhere; otherwise the last occurrence wins,
        // even when it carries no value.
        {{"-t", "A", "--title=B"}, true, "A"},
        {{"--title=B", "-t", "A"}, true, "A"},
        {{"-title", "A", "-title", "B"}, true, "B"},
        {{"-t", "A", "-t"}, true, ""},
        // Arguments that are neither options nor taken values are ignored.
        {{"x", "-t", "Hall", "junk"}, true, "Hall"},
    };
    for (const auto& C : Cases) {
        std::string Shown;
        for (const auto& S : C.A) Shown += "[" + S + "]";
        OptionMatch M = FindOption(C.A, 't', "title");
        EXPECT_EQ(M.Found, C.Found) << Shown;
        EXPECT_EQ(M.Value, C.Value) << Shown;
    }
}

// ---------------------------------------------------------------------------------------------
// Settings from the command line

class Settings : public ::testing::Test {
  protected:
    void SetUp() override { InitSettings(); }
};

// These are the defaults after InitSettings and the clamp. Each case overrides only the fields it
// changes, using designated initialisers.
struct Expected {
    int32_t SavePeriod = 10;  // after the clamp
    uint8_t Dev = 1;
    int32_t Baud = 9600;
    int32_t DataBits = 8;
    int32_t StopBits = 0;
    char Parity = 'N';
    std::string Addr{DefaultHostAddress};
    std::string Port = "502";
    std::string Serial = "/dev/ttyUSB1";
    std::string Title = "Tarv ZMTx Energy Logger";
    bool Rtu = false;
    bool Connect = false, Minimize = false, NoComm = false, Help = false;
};

struct CommandLineCase {
    Args A;
    Expected E;
};

TEST_F(Settings, CommandLineTable) {
    // An option found with an empty value leaves the setting unchanged, while a value that does
    // not parse gives the fallback 1. The clamp raises values below -1 to 5 and lowers values
    // above 3599 to 3599. It leaves -1, 0 and 1 as they are. "-s -1" is not taken, because -1
    // starts with '-'.
    const CommandLineCase Cases[] = {
        {{}, {}},
        {{"-unknown", "5", "stray"}, {}},
        // Save period: value forms, fallback 1, clamp.
        {{"-s", "-1"}, {}},
        {{"--saveperiod=-1"}, {.SavePeriod = -1}},
        {{"--saveperiod=-5"}, {.SavePeriod = 5}},
        {{"--saveperiod=-2"}, {.SavePeriod = 5}},
        {{"--saveperiod=99999"}, {.SavePeriod = 3599}},
        {{"--saveperiod=3599"}, {.SavePeriod = 3599}},
        {{"-s", "abc"}, {.SavePeriod = 1}},
        {{"-s", "0"}, {.SavePeriod = 0}},
        {{"--saveperiod", "30"}, {}},
        {{"-saveperiod=30"}, {}},
        {{"-SavePeriod", "30"}, {.SavePeriod = 30}},
        {{"-s", "5", "--saveperiod=20"}, {.SavePeriod = 5}},
        {{"--saveperiod=20", "-s", "5"}, {.SavePeriod = 5}},
        {{"--saveperiod=20", "--saveperiod=30"}, {.SavePeriod = 30}},
        {{"-s", "5", "-s", "6"}, {.SavePeriod = 6}},
        {{"-s", "5", "-s"}, {}},
        {{"--s=7"}, {.SavePeriod = 7}},
        // Device address keeps the low 8 bits.
        {{"-d", "300"}, {.Dev = 44}},
        {{"-d", "256"}, {.Dev = 0}},
        {{"--dev=-1"}, {.Dev = 255}},
        {{"-d", "0x10"}, {.Dev = 16}},
        {{"-d", "%1111"}, {.Dev = 15}},
        {{"-D", "twelve"}, {.Dev = 1}},
        // Serial numbers are taken as converted, without range checks.
        {{"-b", "19200x"}, {}},
        {{"-b", "19200"}, {.Baud = 19200}},
        {{"--baud=abc"}, {}},
        {{"-f", "7", "-g", "2"}, {.DataBits = 7, .StopBits = 2}},
        {{"--datab=99", "--stopb=-3"}, {.DataBits = 99, .StopBits = -3}},
        {{"-f", "x"}, {}},
        {{"-g", "?"}, {}},
        // Parity: first character, upper case.
        {{"-k", "even"}, {.Parity = 'E'}},
        {{"-k", "n"}, {.Parity = 'N'}},
        {{"--pari=odd"}, {.Parity = 'O'}},
        {{"-k", "1"}, {.Parity = '1'}},
        // Texts.
        {{"-a", "127.0.0.1"}, {.Addr = "127.0.0.1"}},
        {{"--ADDR=::1"}, {.Addr = "::1"}},
        {{"-p", "/dev/ttyS0", "-r"}, {.Port = "/dev/ttyS0", .Serial = "/dev/ttyS0", .Rtu = true}},
        {{"-P", "503"}, {.Port = "503", .Serial = "503"}},
        {{"--PORT=503"}, {.Port = "503", .Serial = "503"}},
        {{"--rtu"}, {.Rtu = true}},
        {{"-t", "Hall 3"}, {.Title = "Hall 3"}},
        {{"-t"}, {}},
        {{"-t", "-m"}, {.Minimize = true}},
        // Switches in every form; a value does not stop a switch.
        {{"-c", "-m", "-n"}, {.Connect = true, .Minimize = true, .NoComm = true}},
        {{"-n", "-m", "-c"}, {.Connect = true, .Minimize = true, .NoComm = true}},
        {{"--conn=x", "-MIN", "--NoComm"}, {.Connect = true, .Minimize = true, .NoComm = true}},
        {{"-?"}, {.Help = true}},
        {{"--HELP"}, {.Help = true}},
        {{"-help=1"}, {}},
    };
    // ApplyCommandLine writes only the options it finds, so the settings are reset for each case.
    for (const auto& C : Cases) {
        InitSettings();
        std::string Shown;
        for (const auto& S : C.A) Shown += "[" + S + "]";
        SCOPED_TRACE(Shown);

        // Start-up clamps separately, so the clamp is called here just as start-up calls it.
        StartSwitches Sw = ApplyCommandLine(C.A);
        ClampSavePeriod();
        const Expected& E = C.E;
        EXPECT_EQ(SavePeriod, E.SavePeriod);
        // Only the low 8 bits of the parsed number are kept: 256 gives 0, -1 gives 255 and 300
        // gives 44. A text that does not parse gives 1.
        EXPECT_EQ(DevAddr.load(), E.Dev);
        EXPECT_EQ(SerialBaud, E.Baud);
        EXPECT_EQ(SerialDataBits, E.DataBits);
        EXPECT_EQ(SerialStopBits, E.StopBits);
        // Parity is the first character of the value in upper case, and a digit is kept as it is.
        EXPECT_EQ(SerialParity, E.Parity);
        EXPECT_EQ(HostAddress, E.Addr);
        EXPECT_EQ(HostPort, E.Port);
        // One -p value sets both HostPort and SerialPort.
        EXPECT_EQ(SerialPort, E.Serial);
        EXPECT_EQ(WindowTitle, E.Title);
        EXPECT_EQ(RtuMode, E.Rtu);
        EXPECT_EQ(Sw.Connect, E.Connect);
        EXPECT_EQ(Sw.Minimize, E.Minimize);
        EXPECT_EQ(Sw.NoComm, E.NoComm);
        EXPECT_EQ(Sw.Help, E.Help);
    }
}

// Start-up shows the help box between reading the options and clamping, so the clamp must not
// happen inside ApplyCommandLine.
TEST_F(Settings, SavePeriodIsClampedOnlyWhenAsked) {
    ApplyCommandLine({"--saveperiod=-9"});
    EXPECT_EQ(SavePeriod, -9);
    ClampSavePeriod();
    EXPECT_EQ(SavePeriod, 5);
    // A second clamp changes nothing, because 5 is already inside the range.
    ClampSavePeriod();
    EXPECT_EQ(SavePeriod, 5);
}

TEST_F(Settings, InitRestoresEveryDefaultAndRecordsTheStart) {
    // Every setting is changed and the help text emptied first, so each check below proves
    // InitSettings restored it.
    ApplyCommandLine({"-s", "30", "-d", "9", "-b", "1200", "-f", "7", "-g", "1", "-k", "E", "-a",
                      "127.0.0.1", "-p", "1502", "-t", "x", "-r"});
    HelpText.clear();
    const double Before = Now();
    InitSettings();
    const double After = Now();

    // StartTime must lie between the two readings of Now taken around the call.
    EXPECT_GE(StartTime, Before);
    EXPECT_LE(StartTime, After);
    EXPECT_EQ(SavePeriod, 10);
    EXPECT_EQ(DevAddr.load(), 1);
    EXPECT_EQ(SerialBaud, 9600);
    EXPECT_EQ(SerialDataBits, 8);
    EXPECT_EQ(SerialStopBits, 0);
    EXPECT_EQ(SerialParity, 'N');
    EXPECT_EQ(SerialPort, "/dev/ttyUSB1");
    EXPECT_EQ(HostAddress, DefaultHostAddress);
    EXPECT_EQ(HostPort, "502");
    EXPECT_EQ(WindowTitle, "Tarv ZMTx Energy Logger");
    EXPECT_FALSE(RtuMode);
    EXPECT_EQ(HelpText.size(), 485u);
    // InitSettings also resets the data folder of MeterView.
    EXPECT_EQ(MeterView.DataDir, DefaultDataDir());
}

TEST(HelpText, ShowsDashOptionsOnFourteenLines) {
    // The help text is built by InitSettings, so this plain test calls it itself.
    InitSettings();
    ASSERT_EQ(HelpText.size(), 485u);
    EXPECT_EQ(HelpText.find('/'), std::string::npos);
    EXPECT_TRUE(
        HelpText.starts_with("Command line parameters:\n\n-a -addr : IP address of device\n"));
    EXPECT_TRUE(HelpText.ends_with("\n-n -nocomm : disable Communication tab"));
    EXPECT_NE(HelpText.find("\n-s -saveperiod : pause in seconds between saving of measured "
                            "values (-1 : disable saving)\n"),
              std::string::npos);
    // Thirteen line breaks make fourteen lines, the first being the heading and the last having no
    // line end.
    EXPECT_EQ(std::count(HelpText.begin(), HelpText.end(), '\n'), 13);
}

}  // namespace
