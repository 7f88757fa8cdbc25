#pragma once
// printf-style diagnostic messages handed to the verbose callback.

#include "ravud/options.h"

namespace ravud {

// Formats the message (growing its buffer 1 KiB at a time until it fits) and
// passes it on, only when a verbose callback is set.
void OutputVerbose(const Options* options, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace ravud
