/*
 * Builds the per-kind table of a TCP or RTU run: its log texts, poll period and flush before
 * identification.
 */
#include "link/link_kind.h"

#include "platform/number_text.h"
#include "settings/settings.h"

namespace {

// Maps the stop-bits setting 0, 1 or 2 to the text "1", "1.5" or "2"; any other value is shown as
// its number.
std::string StopBitsText(int32_t StopBits) {
    switch (StopBits) {
        case 0:
            return "1";
        case 1:
            return "1.5";
        case 2:
            return "2";
        default:
            return FormatInt(StopBits);
    }
}

}  // namespace

TLinkKind TcpLinkKind(const std::string& Host, const std::string& Port) {
    return {"TCP Start...", [Line = "Connected... " + Host + ":" + Port] { return Line; },
            "Ending ModbusTCP...", 700, false};
}

TLinkKind SerialLinkKind(const TSerialLine& Line) {
    // The line is logged only once the device is open, so its name is the one in use.
    std::string Settings = "Connected... " + Line.Port + " " + FormatInt(Line.Baud) + " " +
                           FormatInt(Line.DataBits) + Line.Parity + StopBitsText(Line.StopBits) +
                           " Dev ";
    // DevAddr is read each time the line is logged, so the log names the address in use right
    // then.
    return {"RTU Start...",
            [Settings = std::move(Settings)] { return Settings + FormatInt(DevAddr.load()); },
            "Ending ModbusRTU...", 600, true};
}
