#pragma once
// The program entry of the logger, in two halves so that the start-up can be run in-process.
#include <string>
#include <vector>

class TTarvZMTx;

// From the window's creation to just before the event loop: creates the main window (not yet
// shown) into TarvZMTx, applies the options of Args (the arguments after the program name), shows
// the help box when asked, posts the start-up requests, clamps the save period. The settings
// must have been initialised and the window system opened.
TTarvZMTx* LoggerStartUp(const std::vector<std::string>& Args);

// The whole program: initialisation, start-up, the event loop until the window closed, then the
// wait for a measurement writer still at work. Returns the exit code.
int LoggerMain(int argc, char** argv);

// The program end after the event loop: waits until no measurement writer runs, serving its
// error box meanwhile. When the close's final save was refused because a writer was still at
// work, starts it once more after that writer and waits for it too: the rows buffered since
// would be lost otherwise.
void LoggerFinish(TTarvZMTx& Window);
