#include "link/link_thread.h"

#include "link/device_claim.h"
#include "link/events.h"
#include "link/identify.h"
#include "link/log_sink.h"
#include "link/poll.h"
#include "platform/clock.h"
#include "platform/number_text.h"
#include "settings/settings.h"

TLinkThread::TLinkThread(bool CreateSuspended, std::string HostText, std::string PortText)
    : TThread(CreateSuspended, DefaultStackSize),
      FHostText(std::move(HostText)),
      FPortText(std::move(PortText)),
      FStartDevAddr(DevAddr.load()) {
    FreeOnTerminate = true;
}

TLinkThread::~TLinkThread() = default;

// The thread may run only once the whole object is built, so the classes that callers create
// start it themselves.
TClntTcpTh::TClntTcpTh(bool CreateSuspended, std::string HostText, std::string PortText)
    : TLinkThread(CreateSuspended, std::move(HostText), std::move(PortText)) {
    if (!CreateSuspended) Start();
}

TLinkThread::TLinkSetup TClntTcpTh::CreateLink() {
    return {MakeTcpLinkPort(*GetControl()), TcpLinkKind(FHostText, FPortText)};
}

TSerialTh::TSerialTh(bool CreateSuspended, std::string HostText, std::string PortText)
    : TLinkThread(CreateSuspended, std::move(HostText), std::move(PortText)) {
    if (!CreateSuspended) Start();
}

// The line settings are taken once, as the run starts. A run let go of just now may still hold
// the device: its end is waited for here, in the new run's thread, not in the window's Connect.
// A run stopped by then was given up before it began: it has no port and never opens the device.
TLinkThread::TLinkSetup TSerialTh::CreateLink() {
    const TSerialLine Line = GetSerialLine();
    const TDeviceHolder Before =
        ClaimSerialDevice(Line.Port, {GetControl(), LongestSerialTurnMs(Line)});
    if (Before.Run && !Before.Run->Finished.load())
        WaitUntil(GetTickCount64() + Before.LongestTurnMs,
                  [&Before] { return Before.Run->Finished.load(); });
    if (Terminated()) return {nullptr, SerialLinkKind(Line)};
    return {MakeSerialLinkPort(Line, *GetControl()), SerialLinkKind(Line)};
}

void TLinkThread::SyncLog() {
    WriteLogLine(LogTimeStamp() + " " + FStatus);
}

void TLinkThread::SyncTakeCommand() {
    // A run the window has let go of may still be in its last turn; a command pending now was
    // given to the run held since. The stop is asked in this thread, so the test and the take
    // cannot be split by it.
    if (Terminated()) return;
    const std::optional<TCommand> Taken = CmdSlot.Take();
    if (!Taken) return;
    FCmdDevAddr = Taken->CmdDevAddr;
    FCmdFunction = Taken->CmdFunction;
    FCmdRegister = Taken->CmdRegister;
    FCmdData = Taken->CmdData;
    FCmdKind = Taken->CmdKind;
}

void TLinkThread::Log(const std::string& Text) {
    FStatus = Text;
    Synchronize([this] { SyncLog(); });
}

void TLinkThread::PostDisconnected() {
    FResults->Post(evDisconnected, 0);
}

void TLinkThread::Execute() {
    NameCurrent("zmtx-link");
    try {
        IsZMT3 = false;
        InitOk = false;
        TLinkSetup Link = CreateLink();
        // Stopped before its link was made: nothing was opened, nothing is said but the end
        // report that every stopped run gives.
        if (!Link.Port) {
            PostDisconnected();
            return;
        }
        Kind = std::move(Link.Kind);
        Exchange.emplace(
            std::move(Link.Port), *GetControl(), *FResults,
            [this](const std::string& Text) { Log(Text); }, FStartDevAddr);
        TLinkPort& Port = Exchange->Port();
        FResults->Post(evStarting, 0);
        Port.Open();
        Log(Kind.StartText);
        Port.Configure();
        FResults->Post(evDeviceType, dtUnknown);
        Port.Connect(FHostText, FPortText);

        // One check covers every start step: a port keeps the first failure it met.
        if (const int Err = Port.LastError(); Err != 0) {
            Log("Connection error:" + FormatInt(Err));
            Exchange.reset();
            PostDisconnected();
            PostDisconnected();
            return;
        }
        Log(Kind.ConnectText());

        try {
            if (Kind.FlushBeforeIdentify) Exchange->FlushLine();
            IsZMT3 = IdentifyMeter(*Exchange, FHostText);
            InitOk = true;
        } catch (...) {
            const int Err = Port.LastError();
            Exchange.reset();
            PostDisconnected();
            Log("Initialization error:" + FormatInt(Err));
            PostDisconnected();
            return;
        }

        NextPoll = 0;
        Log("Running...");
        FResults->Post(evRunning, 0);
        FResults->Post(evShowValues, 0);
        while (!Terminated()) RunTurn();

        Log(Kind.EndText);
        Exchange.reset();
        PostDisconnected();
    } catch (...) {
        // A fault outside the guarded steps (a log line refused at program end, for one) ends
        // the run without a word; the window still learns that the link is gone.
        Exchange.reset();
        PostDisconnected();
    }
}

void TLinkThread::RunTurn() {
    // Waking the GUI thread a hundred times a second only to find nothing pending costs more CPU
    // than the whole poll; the take-over itself still runs in the GUI thread.
    if (CmdSlot.Pending()) Synchronize([this] { SyncTakeCommand(); });
    TLinkExchange& X = *Exchange;
    switch (FCmdKind) {
        case ckNone:
            // Nothing to do before the poll comes due: sleep until then. A command handed over
            // meanwhile ends the sleep and is taken at the next turn, so it still goes out before
            // the poll; a stop ends the sleep and the run without the poll.
            WaitUntil(NextPoll + 1, [] { return CmdSlot.Pending(); });
            if (!Terminated() && !CmdSlot.Pending() && GetTickCount64() > NextPoll)
                PollMeasurements(X, IsZMT3, Kind.PollPeriodMs, NextPoll);
            break;
        case ckWithDump:
            FCmdKind = ckNone;
            X.SendRequest(FCmdDevAddr, FCmdFunction, FCmdRegister, FCmdData, true);
            X.ReceiveReply();
            X.LogCommandReply();
            break;
        case ckSilent: {
            FCmdKind = ckNone;
            X.SendRequest(FCmdDevAddr, FCmdFunction, FCmdRegister, FCmdData, false);
            X.ReceiveReply();
            const std::string Text = X.ModbusExceptionText();
            if (!Text.empty()) Log(Text);
            break;
        }
        default:
            break;
    }
}
