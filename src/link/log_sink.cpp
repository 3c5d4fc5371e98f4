/*
 * Keeps one log sink for the process: SetLogSink replaces it, and WriteLogLine passes each line to
 * it unless it is empty.
 */
#include "link/log_sink.h"

#include "platform/clock.h"

namespace {
TLogSink& Sink() {
    static TLogSink sink;
    return sink;
}
}  // namespace

void SetLogSink(TLogSink Sink_) {
    Sink() = std::move(Sink_);
}

void WriteLogLine(const std::string& Line) {
    if (Sink()) Sink()(Line);
}

std::string LogTimeStamp() { return FormatDateTime("ddd_hhnnss", Now()); }
