#pragma once
// What a desktop program settles for its process and first thread at
// start-up: that it draws at the system's DPI (the system scales it), COM for
// the thread, and the foreground right it may pass on. Linux has none of
// these, so there they do nothing.

namespace velmora::platform {

// SetProcessDpiAwarenessContext(UNAWARE) when User32 has it, else Shcore's
// SetProcessDpiAwareness(PROCESS_DPI_UNAWARE); nothing when neither exists.
void DeclareDpiUnaware();

// COM for the calling thread as a single-threaded apartment; false when it
// cannot be initialised. UninitComForThread undoes a successful one.
bool InitComForThread();
void UninitComForThread();

// A program the user just started may take the foreground; this passes that
// right on to another program of the user's (AllowSetForegroundWindow), so
// that the running installer a second copy asks to come forward may do so.
void LetAnotherProgramComeForward();

}  // namespace velmora::platform
