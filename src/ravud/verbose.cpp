#include "ravud/verbose.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ravud {

void OutputVerbose(const Options* options, const char* format, ...) {
  if (options == nullptr || !options->verbose_functor) return;
  std::vector<char> buffer(1024);
  while (true) {
    va_list args;
    va_start(args, format);
    int needed = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (needed < 0) return;
    if (static_cast<size_t>(needed) < buffer.size()) break;
    buffer.resize(buffer.size() + 1024);
  }
  options->verbose_functor(std::string(buffer.data()));
}

}  // namespace ravud
