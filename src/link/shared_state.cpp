#include "link/shared_state.h"

#include <atomic>

#include "link/events.h"

// The address of every posted event, declared with the events.
std::atomic<THandle> MainHandle{0};
