/*
 * Keeps one pending command: Write copies the fields before it publishes the kind, and Take and
 * Peek rebuild the command from those fields plus the atomic kind.
 */
#include "link/command_slot.h"

#include "platform/thread.h"

TCmdSlot CmdSlot;

void TCmdSlot::Write(const TCommand& Command) {
    Fields = Command;
    Kind.store(Command.CmdKind);
    if (Command.CmdKind != ckNone) WakeWaitingThreads();
}

std::optional<TCommand> TCmdSlot::Take() {
    if (!Pending()) return std::nullopt;
    TCommand Taken = Peek();
    Kind.store(ckNone);
    return Taken;
}

TCommand TCmdSlot::Peek() const {
    TCommand Held = Fields;
    Held.CmdKind = Kind.load();
    return Held;
}
