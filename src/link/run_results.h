#pragma once
// What one link run has found out and measured, kept apart from every other run's. A run that
// the window has let go of may still be finishing its last turn, or its connect may complete long
// after, while the next run already polls another meter: whatever the old run identifies or reads
// then lands in its own results and goes out in events that name it, and the window, which reads
// only the results of the run it holds, never takes it for the meter connected now.
//
// Hand-over: the run writes each set whole before it posts the event that announces it; the GUI
// thread reads it when it handles that event. Every read and write copies under the set's own
// short lock, never held across a synchronized call or a wait.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/meas_record.h"
#include "link/shared_state.h"

// One decoded measurement block, the date-time the run read it at and the device address its
// request went to: piled-up events still give every reading its own time, and a reading taken
// before the address was changed keeps the one it came from.
struct TLinkReading {
    MeasValues Values{};
    double Time = 0.0;
    uint8_t Device = 0;
};

class TRunResults {
  public:
    // Takes the next run number; numbers are never used twice in a process.
    TRunResults();
    TRunResults(const TRunResults&) = delete;
    TRunResults& operator=(const TRunResults&) = delete;

    // The run's number, the Sender of each of its events.
    const uint64_t Id;

    // Posts WM_LOGGER_EVENT to the main window in the run's name.
    void Post(int32_t Code, int32_t Arg) const;

    // The identification's findings: the module texts and the data folder before evDeviceType,
    // the network texts before evNetInfo. DataDir stays empty until a model is found.
    TSharedValue<TModuleTypes> ModuleType;
    TSharedValue<std::string> DataDir;
    TSharedValue<TNetInfo> NetInfo;
    // The poll's copies of the model's relay and module block and of the clock block's head,
    // written before the block event.
    TSharedValue<TRawBlock> PollRawA;
    TSharedValue<TRawBlock> PollRawB;

    // The poll: queues the reading of the meter at Device, stamped with the time now, and posts
    // evValues for it.
    void PostValues(const MeasValues& Values, uint8_t Device);
    // GUI thread, for each evValues of this run: the oldest reading not yet taken. Each reading
    // is taken once, so events that pile up never show or buffer one reading twice.
    std::optional<TLinkReading> TakeReading();

  private:
    // A ring that only grows: the usual one or two readings in flight cost no allocation.
    std::mutex ReadingsLock;
    std::vector<TLinkReading> Readings;
    size_t First = 0;   // index of the oldest reading not yet taken
    size_t Queued = 0;  // readings not yet taken
};
