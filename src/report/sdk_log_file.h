#pragma once
// What the SDK log needs from the system: thread ids, local time, and a log
// file that several processes append to and that one of them may rename to
// its backup while the others still hold it open.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace velmora::report::kelvo {

uint32_t CurrentThreadId();
std::tm LocalTime(std::time_t t);

// Opened for appending, shared with other writers and with a rename; nullptr
// when it cannot be opened.
std::FILE* OpenLogForAppend(const std::filesystem::path& file);
// The open file's size; false when the system cannot tell.
bool OpenFileSize(std::FILE* file, uint64_t& size);
// True when `file` is the file that `name` names now (not one renamed away).
bool IsFileNamed(std::FILE* file, const std::filesystem::path& name);
// An exclusive lock on the whole file, shared by all processes; blocks.
bool LockLogFile(std::FILE* file);
void UnlockLogFile(std::FILE* file);

// This program's file, when the platform's known folders cannot name it.
std::filesystem::path ExecutableFileFallback();

}  // namespace velmora::report::kelvo
