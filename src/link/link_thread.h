#pragma once
// The link threads: one run (connect, identify, loop, end) shared by the Modbus TCP client and
// the Modbus RTU master. What differs between the two is the port (TLinkPort: framing and
// transport) and the run's table (TLinkKind: texts and timing); the requests and replies of a run
// go through its TLinkExchange.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/command_slot.h"
#include "link/exchange.h"
#include "link/link_kind.h"
#include "link/run_results.h"
#include "platform/thread.h"

class TLinkThread : public TThread {
  public:
    TLinkThread(bool CreateSuspended, std::string HostText, std::string PortText);
    ~TLinkThread() override;

    // GUI thread, through Synchronize: the log line, and the take-over of a pending command.
    void SyncLog();
    void SyncTakeCommand();

    // What this run finds and measures, and the name its events go out in. The window takes it
    // with the control before the thread starts; it outlives the thread object.
    std::shared_ptr<TRunResults> Results() const { return FResults; }

    std::string FStatus;
    int32_t FCmdKind = ckNone;
    uint8_t FCmdDevAddr = 0;
    uint8_t FCmdFunction = 0;
    uint16_t FCmdRegister = 0;
    uint16_t FCmdData = 0;
    const std::string FHostText;
    const std::string FPortText;

  protected:
    void Execute() final;
    // The kind of link: the port of one run and the table of what the run does differently. No
    // port: the run was stopped before its link could be made, and ends at once.
    struct TLinkSetup {
        std::unique_ptr<TLinkPort> Port;
        TLinkKind Kind;
    };
    virtual TLinkSetup CreateLink() = 0;

  private:
    // Sets FStatus and writes it to the log memo through the GUI thread.
    void Log(const std::string& Text);
    // Posts evDisconnected in the run's name: the port is closed by then.
    void PostDisconnected();
    // One loop turn: the command take-over, then the command, or the poll once it is due.
    void RunTurn();

    const std::shared_ptr<TRunResults> FResults = std::make_shared<TRunResults>();
    // The device address when the window made the run (in the GUI thread): a run that is stopped
    // before its first request reads none that the window set after it.
    const uint8_t FStartDevAddr;
    // Run state of one Execute; the exchange holds the port, the last reply and the counters.
    std::optional<TLinkExchange> Exchange;
    TLinkKind Kind;
    int64_t NextPoll = 0;
    bool IsZMT3 = false;
    bool InitOk = false;
};

class TClntTcpTh : public TLinkThread {
  public:
    TClntTcpTh(bool CreateSuspended, std::string HostText, std::string PortText);

  protected:
    TLinkSetup CreateLink() override;
};

class TSerialTh : public TLinkThread {
  public:
    TSerialTh(bool CreateSuspended, std::string HostText, std::string PortText);

  protected:
    TLinkSetup CreateLink() override;
};
