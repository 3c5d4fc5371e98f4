#include "link/log_sink.h"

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
