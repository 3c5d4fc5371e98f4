#include "link/poll.h"

#include <algorithm>

#include "link/codec.h"
#include "link/events.h"
#include "link/exchange.h"
#include "link/run_results.h"
#include "platform/clock.h"

namespace {

// The meter sends powers and energies in kilo-units; the record keeps base units.
constexpr bool IsKiloValue(int k) {
    return (k >= P01 && k <= S0T) || (k >= IAE && k <= AEN);
}

}  // namespace

MeasValues DecodeMeasurements(std::span<const uint8_t> Reply, int DataIndex) {
    MeasValues Values;
    for (int k = 0; k < MeasValueCount; ++k) {
        const double V = BytesToFloat(Reply, DataIndex + 1 + 4 * k);
        Values[k] = IsKiloValue(k) ? V * 1000.0 : V;
    }
    return Values;
}

// The transport takes only a reply that answers its request; the bytes of a reply that failed or
// was rejected are never used. The buffer is cleared once, before the measurement request, and a
// measurement request without its reply gives a reading of zeros, which the window treats as an
// empty reading. A block request without its reply leaves the block and its event out: the window
// keeps the relay states and module texts it has rather than read them from another reply.
void PollMeasurements(TLinkExchange& X, bool IsZMT3, int PeriodMs, int64_t& NextPoll) {
    // A reply that came after its request gave up waiting would otherwise be read as the answer
    // to the measurement request below.
    X.Port().Drain();
    // A stop that ended the drain ends the turn before its first request, as one during the wait
    // for the poll does.
    if (X.Stopping()) return;
    // The period counts from here, just before the first request; the drain lies outside it, so
    // polls start the period plus about 50 ms apart.
    NextPoll = GetTickCount64() + PeriodMs;
    auto& RecvBuf = X.RecvBuf;
    RecvBuf.fill(0);

    // One meter for the whole poll: its requests, and the reading, go to the device that the
    // run addresses as the poll begins.
    const uint8_t Device = X.DeviceAddress();
    const uint8_t Unit = X.PollUnit(Device);
    const int D = X.DataIndex();
    auto Request = [&](uint16_t Reg, uint16_t Count) {
        X.SendRequest(Unit, 4, Reg, Count, false);
        X.ReceiveReply();
        return X.HasReadReply();
    };

    TRunResults& Out = X.Results();
    Out.PostValues(Request(6, 70) ? DecodeMeasurements(RecvBuf, D) : MeasValues{}, Device);

    TRawBlock A;
    if (IsZMT3) {
        const bool GotA = Request(1286, 70);
        if (GotA) {
            std::copy_n(RecvBuf.begin(), A.size(), A.begin());
            Out.PollRawA.Set(A);
        }
        const uint8_t RelayBits = RecvBuf[D + 3];

        if (Request(496, 16)) {
            // Only the head of the clock block is stored; the rest of PollRawB keeps what it held.
            TRawBlock B = Out.PollRawB.Get();
            std::copy_n(RecvBuf.begin(), 20, B.begin());
            Out.PollRawB.Set(B);
        }
        if (GotA) Out.Post(evZMT3Block, RelayBits);
    } else if (Request(286, 16)) {
        std::copy_n(RecvBuf.begin(), A.size(), A.begin());
        Out.PollRawA.Set(A);
        Out.Post(evZMT1Block, RecvBuf[D + 15]);
    }
}
