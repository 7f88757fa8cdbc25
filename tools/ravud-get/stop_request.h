#pragma once
// Ctrl-C and termination requests to ravud-get: the first asks for a clean
// stop, a second one ends the program at once with 128 + its number.
// stop_request_posix.cpp (SIGINT, SIGTERM), stop_request_win.cpp (the
// console's Ctrl-C, Ctrl-Break and close events, counted as SIGINT and SIGTERM).

// Starts catching the requests.
void CatchStopRequests();
// 0 while none came; else the signal number of the first (2 or 15).
int StopRequest();
// True when the error output is a terminal, where a progress line can redraw.
bool ErrorOutputIsTerminal();
