#pragma once
// The few file operations of the downloader that differ between systems.
// Paths are UTF-8.

#include <cstdio>
#include <string>

namespace ravud {

// The file opened for binary reading; nullptr when it cannot be opened.
FILE* OpenForReading(const std::string& path);

enum class SmallFileRead { kRead, kMissing, kNotAFile, kTooLarge, kError };
// Reads the whole file at `path` when it is a plain file of at most
// `max_bytes`. Anything else is refused without reading it and without ever
// waiting on it: a link (not followed), a folder, a FIFO or a device
// (kNotAFile), a larger file, sparse or not (kTooLarge).
SmallFileRead ReadSmallRegularFile(const std::string& path, size_t max_bytes, std::string& out);

// True when the file exists and this process may read and write it.
bool CanReadAndWrite(const std::string& path);

// Creates the file and writes `bytes` into it. Fails, writing nothing, when
// anything is at the path already, a link included, so nothing is ever
// written through a link planted there.
bool WriteNewFile(const std::string& path, const std::string& bytes);

// The system's code for the last failed call on this thread (errno, or
// GetLastError on Windows), for log lines.
int LastSystemError();

// Waits until the file's content is on the disk.
void SyncFile(const std::string& path);

}  // namespace ravud
