/*
 * Turns console events into signal numbers that the main loop polls through StopRequest. The
 * handler runs on a thread of its own, so the number passes through an atomic.
 */
#include <windows.h>
#include <io.h>

#include <atomic>
#include <cstdio>

#include "stop_request.h"

namespace {
// Set from the console's handler thread, so process-wide by necessity.
std::atomic<int> g_signal{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT: signal = 2; break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: signal = 15; break;
    default: return FALSE;
  }
  int none = 0;
  // Stores the number only while it is still 0; a second event fails the exchange and ends the
  // program.
  if (!g_signal.compare_exchange_strong(none, signal)) ExitProcess(128 + signal);
  return TRUE;
}
}  // namespace

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int StopRequest() { return g_signal.load(); }

bool ErrorOutputIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
