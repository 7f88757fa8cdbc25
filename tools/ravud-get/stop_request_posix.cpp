#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "stop_request.h"

namespace {
// Written by the signal handler, so process-wide by necessity.
volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int signal) {
  if (g_signal != 0) _exit(128 + signal);  // the second one: at once
  g_signal = signal;
}
}  // namespace

void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopRequest() { return g_signal; }

bool ErrorOutputIsTerminal() { return isatty(STDERR_FILENO); }
