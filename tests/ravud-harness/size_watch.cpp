/*
 * Polls the size of one file from a background thread and keeps the largest size that proved to be
 * real. A new maximum is first held as pending; the next measures either drop it, when the file
 * went back by exactly one byte within a second, or count it. The mutex guards the figures shared
 * by the thread and the readers, and Stop() settles what is still pending.
 */
#include "size_watch.h"

#include <algorithm>

namespace harness {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(5);
// A set-size step lasts two system calls; a size past the largest that stays
// this long is written, whatever comes after it.
constexpr auto kSetSizeStep = std::chrono::seconds(1);
constexpr size_t kHistory = 12;

}  // namespace

SizeWatch::SizeWatch(std::filesystem::path file) : file_(std::move(file)) {
  thread_ = std::thread([this] {
    while (!done_) {
      Measure();
      std::this_thread::sleep_for(kInterval);
    }
  });
}

SizeWatch::~SizeWatch() { Stop(); }

void SizeWatch::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop().
  if (!thread_.joinable()) return;
  done_ = true;
  thread_.join();
  // Catches a change made after the thread's last measure; the thread has been joined, so nothing
  // measures alongside.
  Measure();
  std::lock_guard lock(mutex_);
  // Nothing is left to take it back.
  if (pending_ != -1) largest_ = std::max(largest_, pending_);
  pending_ = -1;
}

int64_t SizeWatch::largest() const {
  std::lock_guard lock(mutex_);
  return largest_;
}

std::string SizeWatch::History() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const Seen& seen : history_) {
    if (!text.empty()) text += ", ";
    text += seen.size < 0 ? std::string("missing") : std::to_string(seen.size);
    if (seen.taken_back) text += " (a size being set)";
    text += " at " + std::to_string(seen.ms) + " ms";
  }
  return text.empty() ? "nothing measured" : text;
}

void SizeWatch::Measure() {
  std::error_code ec;
  const auto measured = std::filesystem::file_size(file_, ec);
  const int64_t size = ec ? -1 : static_cast<int64_t>(measured);
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  ++measures_;
  if (size != last_) {
    if (history_.size() == kHistory) history_.erase(history_.begin());
    history_.push_back({size, std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count(), false});
  }
  last_ = size;
  if (pending_ != -1) {
    const bool within_step = now - pending_since_ < kSetSizeStep;
    if (size == pending_ && within_step) return;
    if (size == pending_ - 1 && within_step) {
      // Taken back by one byte: the file was being set to `size`.
      const auto seen = std::find_if(history_.rbegin(), history_.rend(),
                                     [&](const Seen& s) { return s.size == pending_; });
      if (seen != history_.rend()) seen->taken_back = true;
    } else {
      largest_ = std::max(largest_, pending_);
    }
    pending_ = -1;
  }
  // Also reached right after a size was taken back: 490108 then 490107 drops the first and makes
  // the second pending in its turn.
  if (size > largest_) {
    pending_ = size;
    pending_since_ = now;
  }
}

}  // namespace harness
