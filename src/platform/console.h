#pragma once
// Standard output and error carry exactly the UTF-8 bytes a program writes,
// so that scripts read the same bytes from the Linux and the Windows build.

namespace velmora::platform {

// Windows: no "\n" -> "\r\n" translation on stdout and stderr, and a console
// shows UTF-8. Linux: nothing to do.
void UseUtf8StandardStreams();

}  // namespace velmora::platform
