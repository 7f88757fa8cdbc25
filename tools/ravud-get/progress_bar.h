#pragma once
// One status line on a terminal: bar, percentage, bytes, speed, time left.

#include <cstdint>
#include <string>

// The line for `downloaded` of `total` bytes (total -1: unknown) at
// `bytes_per_second`, `width` characters of bar.
std::string FormatProgressLine(int64_t total, int64_t downloaded, int64_t bytes_per_second,
                               int width = 30);
// The frame left on the terminal when the download has ended: bar,
// percentage and bytes (total -1: unknown), and how long it took; no speed
// and no time left.
std::string FormatFinalLine(int64_t total, int64_t downloaded, double seconds, int width = 30);
std::string FormatBytes(double bytes);
// "NAME" for a run that delivered nothing, else "NAME: SIZE in T s (SPEED/s),
// PATH"; when a previous run had left `resumed` bytes, "NAME: SIZE (FETCHED
// fetched) in T s (SPEED/s), PATH", the speed counting what this run fetched.
std::string FormatSummary(const std::string& result_name, int64_t size, double seconds,
                          const std::string& path, int64_t resumed = 0);
