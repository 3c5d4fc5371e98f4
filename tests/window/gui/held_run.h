#pragma once
// The window holding a run as Connect leaves it, with no link thread behind it: a widget test
// posts in the run's name what a link run would, through the same queue and into the same
// results the window reads.
#include <memory>

#include "link/run_results.h"
#include "platform/thread.h"
#include "window/gui/main_window.h"

// Held in both slots, so a test may switch the connection mode under it.
inline TRunResults& HoldTestRun() {
    auto control = std::make_shared<TThreadControl>();
    auto run = std::make_shared<TRunResults>();
    for (THeldLinkThread* link : {&ClntTcpTh, &SerialTh}) {
        link->Control = control;
        link->Run = run;
    }
    return *run;
}

inline void ReleaseTestRun() {
    ClntTcpTh.Release();
    SerialTh.Release();
}
