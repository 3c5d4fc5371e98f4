#pragma once
// Where the link threads' log lines go. The main window installs its log memo writer; tests
// install their own. Set and called only in the GUI thread, so it needs no lock.
#include <functional>
#include <string>

using TLogSink = std::function<void(const std::string& Line)>;

// Line is the whole log line, time prefix included. An empty sink drops the lines.
void SetLogSink(TLogSink Sink);
void WriteLogLine(const std::string& Line);

// The time stamp every log line begins with: English weekday and local time, "Mon_142305".
std::string LogTimeStamp();
