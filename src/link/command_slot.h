#pragma once
// The one manual command that the window leaves for the link thread: no queue, a command written
// while another is pending replaces it. The window writes a command only while it holds a run and
// empties the slot when it lets go of that run, so a pending command is the held run's; a run that
// was asked to stop takes none.
//
// Thread rule: Write, Take and Peek run only in the GUI thread (the command writers there, and
// the take-over, which a link thread runs there through Synchronize while it waits), so a command
// is never taken half written and its fields need no lock. Only whether a command is pending may
// be asked from any thread: a link thread asks it to spare itself a trip to the GUI thread when
// nothing is pending, and to end its wait for the next poll when something is.
#include <atomic>
#include <cstdint>
#include <optional>

// Kinds of the manual command left for the link thread.
enum TCmdKind : int32_t { ckNone = 0, ckWithDump = 1, ckSilent = 2 };

struct TCommand {
    int32_t CmdKind = ckNone;
    uint8_t CmdDevAddr = 0;   // device address (unit id)
    uint8_t CmdFunction = 0;  // Modbus function code
    uint16_t CmdRegister = 0;
    uint16_t CmdData = 0;  // a register count, or the value to write
    bool operator==(const TCommand&) const = default;
};

class TCmdSlot {
  public:
    // Leaves Command pending, in place of any pending one, and wakes a link thread that sleeps
    // until its next poll, so the command goes out at once. A command of kind ckNone empties the
    // slot.
    void Write(const TCommand& Command);
    // The pending command, leaving the slot empty; none when nothing is pending.
    std::optional<TCommand> Take();
    // What the slot holds, left in place; kind ckNone when nothing is pending.
    TCommand Peek() const;
    // Any thread.
    bool Pending() const { return Kind.load() != ckNone; }

  private:
    TCommand Fields;
    // Set last by Write, so a kind seen pending comes with its fields.
    std::atomic<int32_t> Kind{ckNone};
};

extern TCmdSlot CmdSlot;
