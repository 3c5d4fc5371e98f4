/*
 * Waits about Ms milliseconds while still handling window messages, checking the clock every
 * millisecond.
 */
#include <thread>

#include "link/codec.h"
#include "platform/clock.h"
#include "platform/messages.h"

void DelayProcessing(uint32_t Ms) {
    // A zero wait still gets a 1 ms deadline.
    if (Ms == 0) Ms = 1;
    const int64_t deadline = GetTickCount64() + Ms;
    do {
        ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (GetTickCount64() <= deadline);
}
