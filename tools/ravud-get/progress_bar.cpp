/*
 * Formats byte counts and times into the tool's status text. The running and the final line share
 * Standing for bar, percentage and bytes; the first adds speed and time left, the second the time
 * taken. FormatSummary builds the closing result line separately. The functions keep no state, so
 * a caller passes current figures each time.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cstdio>

std::string FormatBytes(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Stops at TiB, the last unit, so larger values just grow in number. 300000 bytes is divided
  // once and prints as "293.0 KiB".
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

namespace {

// "[####....]  42.0%  1.2 MiB / 2.9 MiB": what both the running and the final
// line show of where the download stands.
std::string Standing(int64_t total, int64_t downloaded, int width) {
  std::string bar(width, '?');
  std::string percent = "   ?  ";
  if (total > 0) {
    const double fraction = static_cast<double>(downloaded) / static_cast<double>(total);
    // The clamp keeps width - filled from going negative when more bytes arrived than `total`
    // states; a negative count would ask std::string for a huge length.
    const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
    bar = std::string(filled, '#') + std::string(width - filled, '.');
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f%%", fraction * 100);
    percent = text;
  }
  return "[" + bar + "] " + percent + "  " + FormatBytes(static_cast<double>(downloaded)) +
         (total > 0 ? " / " + FormatBytes(static_cast<double>(total)) : std::string());
}

}  // namespace

std::string FormatProgressLine(int64_t total, int64_t downloaded, int64_t bytes_per_second,
                               int width) {
  std::string eta = "--:--";
  if (total > 0 && bytes_per_second > 0) {
    // Whole seconds: 600000 bytes left at 1000 B/s is 600, shown as 00:10:00. The check above also
    // keeps a zero speed from dividing.
    const long long left = (total - downloaded) / bytes_per_second;
    char time[32];
    std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", left / 3600, left / 60 % 60, left % 60);
    eta = time;
  }
  return Standing(total, downloaded, width) + "  " + FormatBytes(static_cast<double>(bytes_per_second)) +
         "/s  left " + eta;
}

std::string FormatFinalLine(int64_t total, int64_t downloaded, double seconds, int width) {
  char time[32];
  std::snprintf(time, sizeof time, "  in %.1f s", seconds);
  return Standing(total, downloaded, width) + time;
}

std::string FormatSummary(const std::string& result_name, int64_t size, double seconds,
                          const std::string& path, int64_t resumed) {
  if (size < 0) return result_name;
  // Of 400000 bytes with 100000 resumed, 300000 were fetched; over 3 s that is 97.7 KiB/s, not the
  // 130.2 the whole size would give.
  const int64_t fetched = std::clamp<int64_t>(size - resumed, 0, size);
  char text[96];
  const double rate = seconds > 0 ? static_cast<double>(fetched) / seconds : 0;
  std::snprintf(text, sizeof text, " in %.2f s (", seconds);
  const std::string part =
      fetched == size ? "" : " (" + FormatBytes(static_cast<double>(fetched)) + " fetched)";
  return result_name + ": " + FormatBytes(static_cast<double>(size)) + part + text +
         FormatBytes(rate) + "/s), " + path;
}
