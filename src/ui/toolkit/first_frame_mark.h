#pragma once
// A benchmark asks to be told when a window's first frame is on screen, and
// where the time before it went: with VELMORA_UI_FIRST_FRAME_MARK naming a
// file, each window appends one line "<class name> <wall clock in
// microseconds since 1970>" (comparable with `date +%s%N`) the first time it
// is drawn, and start-up appends "step <name> <wall clock>" as each of its
// steps ends. The way out is marked the same way: "exit <name> <wall clock>"
// as each step of the shutdown after the last window closed ends.
// Without the variable nothing is written.

#include <string>

namespace velmora::ui {

void MarkFirstFrame(const std::string& class_name);
void MarkStartupStep(const std::string& step);
void MarkExitStep(const std::string& step);

}  // namespace velmora::ui
