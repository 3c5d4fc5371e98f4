#include "link/identify.h"

#include <string>

#include "formatting/format_helpers.h"
#include "link/data_dir.h"
#include "link/events.h"
#include "link/exchange.h"
#include "link/run_results.h"
#include "platform/number_text.h"
#include "settings/settings.h"

// The meter is asked for its type texts and decides on its own answers. The transport takes only
// a reply that answers its request; a request without one reads as empty texts and zero bytes,
// never as the bytes of an earlier reply, so the tests then find neither model word. A meter
// whose 1888 block says ZMT3 and whose 1792 block says ZMT1 ends up with the ZMT1 texts and
// folder but keeps the ZMT3 poll blocks. Everything found goes into the run's own results; the
// data folder is named there with the module texts, before evDeviceType, so the window takes the
// two over together.
bool IdentifyMeter(TLinkExchange& X, const std::string& HostText) {
    TRunResults& Out = X.Results();
    const int D = X.DataIndex();
    // Texts and bytes by data byte number d of the last read reply.
    auto Fixed = [&](int d, uint16_t Len) {
        return X.ReadFixedString(static_cast<uint16_t>(D + d + 1), Len, true);
    };
    auto ZeroEnded = [&](int d, uint16_t Count) {
        return X.ReadZString(static_cast<uint16_t>(D + d + 1), Count);
    };
    auto Byte = [&](int d) -> uint8_t { return X.RecvBuf[D + d]; };
    // One meter for the whole identification: the folder is named after the device asked.
    const uint8_t Device = X.DeviceAddress();
    const uint8_t Unit = X.PollUnit(Device);
    auto Request = [&](uint16_t Reg, uint16_t Count) {
        X.SendRequest(Unit, 4, Reg, Count, false);
        X.ReceiveReply();
        if (!X.HasReadReply()) X.RecvBuf.fill(0);
    };
    bool IsZMT3 = false;

    Request(1888, 40);
    std::string DevType = Fixed(0, 16);
    if (DevType.find("ZMT3") != std::string::npos) {
        Out.ModuleType.Set({DevType, Fixed(16, 16), Fixed(32, 16), Fixed(48, 16), Fixed(64, 16)});
        IsZMT3 = true;
        // Over RTU the address field plays no part in the connection; the device address is
        // what tells the meters on one line apart.
        std::string Key = HostText;
        if (X.Port().IsSerial()) {
            Key = "DEV_";
            Key += FormatInt(Device);
        }
        Out.DataDir.Set(MeterDataDir(DocumentsDir(), "ZMT3", Key));
        Out.Post(evDeviceType, dtZMT3);

        Request(2252, 1);
        Out.Post(evDO1Avail, Byte(1));
        Request(2261, 1);
        Out.Post(evDO2Avail, Byte(1));

        Request(2355, 90);
        TNetInfo Net;
        Net.NetIp = ZeroEnded(4, 16);
        Net.NetRemoteIp = ZeroEnded(20, 16);
        Net.NetSubnet = ZeroEnded(36, 16);
        Net.NetGateway = ZeroEnded(52, 16);
        Net.NetMac = Hex2(Byte(68));
        for (int d = 69; d <= 73; ++d) {
            Net.NetMac += ':';
            Net.NetMac += Hex2(Byte(d));
        }
        Net.NetSsid = ZeroEnded(76, 32);
        Net.NetPort = FormatInt(Byte(2) * 256 + Byte(3));
        Net.NetFirmware = ZeroEnded(158, 12);
        Out.NetInfo.Set(std::move(Net));
        Out.Post(evNetInfo, X.RecvBuf[D - 2]);  // the reply's function-code byte
    }

    Request(1792, 32);
    DevType = Fixed(0, 8) + "." + Fixed(32, 10);
    if (DevType.find("ZMT1") != std::string::npos) {
        DevType = Fixed(0, 16);
        Out.ModuleType.Set({DevType, "Internal", "", "", ""});
        Out.DataDir.Set(MeterDataDir(DocumentsDir(), "ZMT1", HostText));
        Out.Post(evDeviceType, dtZMT1);

        Request(2077, 1);
        Out.Post(evDO1Avail, Byte(1));
        Request(2086, 1);
        Out.Post(evDO2Avail, Byte(1));
    }
    return IsZMT3;
}
