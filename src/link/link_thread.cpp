#include "link/link_thread.h"

#include "formatting/format_helpers.h"
#include "link/events.h"
#include "link/link_port.h"
#include "link/log_sink.h"
#include "platform/clock.h"
#include "platform/number_text.h"
#include "settings/settings.h"

TLinkThread::TLinkThread(bool CreateSuspended, std::string HostText, std::string PortText)
    : TThread(CreateSuspended, DefaultStackSize),
      FHostText(std::move(HostText)),
      FPortText(std::move(PortText)) {
    FreeOnTerminate = true;
}

TLinkThread::~TLinkThread() = default;

// The thread may run only once the whole object is built, so the classes that callers create
// start it themselves.
TClntTcpTh::TClntTcpTh(bool CreateSuspended, std::string HostText, std::string PortText)
    : TLinkThread(CreateSuspended, std::move(HostText), std::move(PortText)) {
    if (!CreateSuspended) Start();
}

std::unique_ptr<TLinkPort> TClntTcpTh::CreatePort() {
    return MakeTcpLinkPort(*this);
}

TSerialTh::TSerialTh(bool CreateSuspended, std::string HostText, std::string PortText)
    : TLinkThread(CreateSuspended, std::move(HostText), std::move(PortText)) {
    if (!CreateSuspended) Start();
}

// The line settings are taken once, as the run starts.
std::unique_ptr<TLinkPort> TSerialTh::CreatePort() {
    return MakeSerialLinkPort(GetSerialLine(), *this);
}

void TLinkThread::SyncLog() {
    WriteLogLine(LogTimeStamp() + " " + FStatus);
}

void TLinkThread::SyncTakeCommand() {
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
    // Counted before it is posted, so that the window finds the count when it handles the event.
    ++GetControl()->EndReports;
    PostLoggerEvent(evDisconnected, 0);
}

int TLinkThread::DataIndex() const {
    return Port->DataIndex();
}
uint8_t TLinkThread::PollUnit() const {
    return Port->PollUnit();
}

void TLinkThread::SendRequest(uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data, bool LogIt) {
    const TLinkFrame Frame = Port->BuildFrame(Addr, Func, Reg, Data, Counter);
    if (Port->CanWrite(10)) {
        Port->Send(Frame);
        LastErr = Port->LastError();
    } else {
        LastErr = -(Counter + ecNotWritableBase);
    }
    PostLoggerEvent(evSendResult, LastErr);
    // 0 starts a run and is never used again, so a reply to the first request cannot be taken
    // for one to a request after the wrap.
    Counter = Counter == 65535 ? 1 : Counter + 1;
    if (LogIt) {
        std::string Text;
        for (int i = 0; i < Frame.Len; ++i) {
            if (i > 0) Text += ' ';
            Text += Hex2(Frame.Bytes[i]);
        }
        Log(Text);
    }
}

void TLinkThread::ReceiveReply() {
    LastErr = Port->Receive(RecvBuf, RecvLen, Counter, ReplyTimeout);
    PostLoggerEvent(evRecvResult, LastErr);
}

// Whatever noise the line holds is set aside unchecked: it answers no request of this run.
void TLinkThread::FlushLine() {
    LastErr = Port->Flush(RecvBuf, RecvLen, Counter, ReplyTimeout);
    PostLoggerEvent(evRecvResult, LastErr);
}

void TLinkThread::Execute() {
    NameCurrent("zmtx-link");
    try {
        IsZMT3 = false;
        InitOk = false;
        Counter = 0;
        DevType.clear();
        RecvBuf.fill(0);
        RecvLen = 0;
        LastErr = 0;
        Port = CreatePort();
        ReplyTimeout = Port->ReplyTimeoutMs();
        PostLoggerEvent(evStarting, 0);
        Port->Open();
        Log(Port->StartText());
        Port->Configure();
        PostLoggerEvent(evDeviceType, dtUnknown);
        Port->Connect(FHostText, FPortText);

        // One check covers every start step: a port keeps the first failure it met.
        if (const int Err = Port->LastError(); Err != 0) {
            Log("Connection error:" + FormatInt(Err));
            Port.reset();
            PostDisconnected();
            PostDisconnected();
            return;
        }
        Log(Port->ConnectText(FHostText, FPortText));

        try {
            if (Port->FlushBeforeIdentify()) FlushLine();
            IdentifyMeter();
            InitOk = true;
        } catch (...) {
            const int Err = Port->LastError();
            Port.reset();
            PostDisconnected();
            Log("Initialization error:" + FormatInt(Err));
            PostDisconnected();
            return;
        }

        NextPoll = 0;
        Log("Running...");
        PostLoggerEvent(evRunning, 0);
        PostLoggerEvent(evShowValues, 0);
        while (!Terminated()) RunTurn();

        Log(Port->EndText());
        Port.reset();
        PostDisconnected();
    } catch (...) {
        // A fault outside the guarded steps (a log line refused at program end, for one) ends
        // the run without a word; the window still learns that the link is gone.
        Port.reset();
        PostDisconnected();
    }
}

void TLinkThread::RunTurn() {
    // Waking the GUI thread a hundred times a second only to find nothing pending costs more CPU
    // than the whole poll; the take-over itself still runs in the GUI thread.
    if (CmdSlot.Pending()) Synchronize([this] { SyncTakeCommand(); });
    switch (FCmdKind) {
        case ckNone:
            // Nothing to do before the poll comes due: sleep until then. A command handed over
            // meanwhile ends the sleep and is taken at the next turn, so it still goes out before
            // the poll; a stop ends the sleep and the run without the poll.
            WaitUntil(NextPoll + 1, [] { return CmdSlot.Pending(); });
            if (!Terminated() && !CmdSlot.Pending() && GetTickCount64() > NextPoll)
                PollMeasurements();
            break;
        case ckWithDump:
            FCmdKind = ckNone;
            SendRequest(FCmdDevAddr, FCmdFunction, FCmdRegister, FCmdData, true);
            ReceiveReply();
            LogCommandReply();
            break;
        case ckSilent: {
            FCmdKind = ckNone;
            SendRequest(FCmdDevAddr, FCmdFunction, FCmdRegister, FCmdData, false);
            ReceiveReply();
            const std::string Text = ModbusExceptionText();
            if (!Text.empty()) Log(Text);
            break;
        }
        default:
            break;
    }
}
