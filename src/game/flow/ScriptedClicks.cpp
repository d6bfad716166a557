/*
 * Turns a text of timed clicks into a list sorted by time, then plays it into the pointer while
 * the game runs. Parsing checks each time and place once, so playback only compares the next click
 * with a clock and scales it to the window. The cursor into the list moves one click per step at
 * most.
 */
#include "game/flow/ScriptedClicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "app/PointerState.h"

namespace vv {

namespace {

bool ReadNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // The number must fill the whole text: "12x" stops at the x and fails, and so do "inf" and
  // "nan".
  return end && *end == '\0' && std::isfinite(*value);
}

}  // namespace

ScriptedClicks ScriptedClicks::Parse(const std::string& text) {
  ScriptedClicks out;
  std::vector<std::string> parts;
  std::stringstream in(text);
  // The comma also parts x from y, so "500:320,240" arrives as "500:320" and "240".
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  // Each click is "time:x" followed by "y".
  for (size_t i = 0; i < parts.size(); i += 2) {
    const std::string& first = parts[i];
    const size_t colon = first.find(':');
    Click click;
    double at = 0, x = 0, y = 0;
    std::string time = colon == std::string::npos ? std::string() : first.substr(0, colon);
    click.byFrame = !time.empty() && (time[0] == 'f' || time[0] == 'F');
    if (click.byFrame) time.erase(0, 1);
    const bool ok = colon != std::string::npos && i + 1 < parts.size() && ReadNumber(time, &at) && at >= 0 &&
                    ReadNumber(first.substr(colon + 1), &x) && ReadNumber(parts[i + 1], &y);
    if (!ok) {
      std::fprintf(stderr, "VELVANE_CLICKS: \"%s\" is not a time and a place; left out\n", first.c_str());
      continue;
    }
    click.at = int64_t(at);
    click.x = float(x);
    click.y = float(y);
    out.clicks_.push_back(click);
  }
  std::stable_sort(out.clicks_.begin(), out.clicks_.end(), [](const Click& a, const Click& b) { return a.at < b.at; });
  return out;
}

void ScriptedClicks::Step(int32_t gameStepMs, PointerState& pointer, int width, int height, bool holdPresses) {
  clockMs_ += std::max(gameStepMs, int32_t(0));
  ++frames_;
  // Both clocks have already moved on, so a held click is due at the first step that allows
  // presses.
  if (holdPresses || next_ >= clicks_.size()) return;
  const Click& click = clicks_[next_];
  if (click.at > (click.byFrame ? frames_ : clockMs_)) return;
  ++next_;
  // In a window 1280 wide, x = 320 becomes pixel 640.
  const int x = int(std::lround(click.x * float(width) / 640.0f));
  const int y = int(std::lround(click.y * float(height) / 480.0f));
  pointer.PressLeft(x, y);
}

int64_t ScriptedClicks::NextTimeMs() const {
  return next_ < clicks_.size() && !clicks_[next_].byFrame ? clicks_[next_].at : kNoTime;
}

}  // namespace vv
