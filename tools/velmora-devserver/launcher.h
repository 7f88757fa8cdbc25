#pragma once
// The development server as a launcher for Windows test programs. Under Wine a
// Windows program cannot start this Linux program, so it connects to the
// launcher (127.0.0.1 only) and asks for a server; the launcher starts one and
// keeps it for as long as that connection stays open.
//
//   velmora-devserver --launcher [--port=N]
//
// prints "launcher listening on 127.0.0.1:PORT" and serves until SIGTERM or
// SIGINT, which also stop the servers it started.
//
// One connection per server:
//   client:   the server's arguments, one per line (UTF-8), then an empty line.
//             A value "--NAME=X:\..." is a Windows path; it is mapped to the
//             host path through the Wine prefix in $WINEPREFIX
//             ($WINEPREFIX/dosdevices/x:/...), so --root, --log, --manifest and
//             the collector's files name folders inside the prefix.
//   launcher: "ok PORT COLLECTOR_PORT\n" (COLLECTOR_PORT is -1 without a
//             collector) or "error TEXT\n", then nothing more.
//   client:   closes its sending side to stop the server. The launcher stops
//             the server, waits for it to exit, then closes the connection, so
//             the client knows the log is complete once it reads the end.

#include <optional>
#include <string>

// Runs the launcher (see above); returns the process exit code.
int RunLauncher(int port, const std::string& devserver_path);

// The host path of a Windows path "X:\a\b" (or "X:/a/b") in the Wine prefix
// `prefix`. Each existing component is found without regard to ASCII case, as
// Windows would; components that do not exist yet are kept as written.
// Nothing for text that is not an absolute Windows path or that climbs with "..".
std::optional<std::string> HostPathInPrefix(const std::string& prefix, const std::string& windows_path);
