#include "ravud/verbose.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ravud {

void OutputVerbose(const Options* options, const char* format, ...) {
  if (options == nullptr || !options->verbose_functor) return;
  // The first attempt tells the length, so a long message (a large slice
  // table) is formatted at most twice instead of once per KiB.
  std::vector<char> buffer(1024);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  if (needed >= 0 && static_cast<size_t>(needed) >= buffer.size()) {
    buffer.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
  }
  va_end(again);
  if (needed < 0) return;
  options->verbose_functor(std::string(buffer.data()));
}

}  // namespace ravud
