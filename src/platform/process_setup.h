#pragma once
// What a desktop program settles for its process and first thread at
// start-up: that it draws at the system's DPI (the system scales it), and COM
// for the thread. Linux has neither, so there these do nothing.

namespace velmora::platform {

// SetProcessDpiAwarenessContext(UNAWARE) when User32 has it, else Shcore's
// SetProcessDpiAwareness(PROCESS_DPI_UNAWARE); nothing when neither exists.
void DeclareDpiUnaware();

// COM for the calling thread as a single-threaded apartment; false when it
// cannot be initialised. UninitComForThread undoes a successful one.
bool InitComForThread();
void UninitComForThread();

}  // namespace velmora::platform
