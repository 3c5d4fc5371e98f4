#pragma once
// The end of the program when its display goes away.
#include <functional>

// GUI thread, once the toolkit has opened the display. When the connection to the display breaks
// (the X server ended, a remote session dropped), the toolkit cannot go on and would end the
// process on the spot. End runs instead, in the thread that found the break (the GUI thread,
// inside a toolkit call that never returns), and then the process ends with End's result as its
// code, without exit handlers or static destructors, on which other threads may still wait. End
// must touch no widget and must not wait for a thread that waits for the GUI thread.
void SetDisplayLostHandler(std::function<int()> End);
