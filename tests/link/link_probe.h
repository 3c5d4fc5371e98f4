#pragma once
// A link thread that is never started: the test drives its transport and readers directly from
// the GUI thread, with the run state in reach.
#include <string>

#include "link/link_port.h"
#include "link/link_thread.h"

template <class TLink>
class TLinkProbe : public TLink {
  public:
    explicit TLinkProbe(std::string Host = {}, std::string Port = {})
        : TLink(true, std::move(Host), std::move(Port)) {}

    using TLinkThread::Counter;
    using TLinkThread::LastErr;
    using TLinkThread::ModbusExceptionText;
    using TLinkThread::Port;
    using TLinkThread::ReadFixedString;
    using TLinkThread::ReadZString;
    using TLinkThread::ReceiveReply;
    using TLinkThread::RecvBuf;
    using TLinkThread::RecvLen;
    using TLinkThread::ReplyTimeout;
    using TLinkThread::ReplyToHex;
    using TLinkThread::ReplyToText;
    using TLinkThread::SendRequest;

    // The port of a run, not yet opened.
    void MakePort() {
        Port = this->CreatePort();
        ReplyTimeout = Port->ReplyTimeoutMs();
    }
    // Opens the link as a run does, without its events and log lines; returns the port's error.
    int Open() {
        MakePort();
        Port->Open();
        Port->Configure();
        Port->Connect(this->FHostText, this->FPortText);
        return Port->LastError();
    }
};
