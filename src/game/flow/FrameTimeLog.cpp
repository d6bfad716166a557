/*
 * Times each frame from one BeginFrame to the next, so its line is written one frame late.
 * BeginDraw and EndDraw come between them, in that order; without a file all three do nothing.
 */
#include "game/flow/FrameTimeLog.h"

#include <time.h>

#include <cstdlib>

namespace vv {

namespace {

long long ProcessCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

FrameTimeLog::FrameTimeLog() {
  // An empty value counts as unset, and a failed open leaves the log off.
  if (const char* path = std::getenv("VELVANE_FRAME_TIMES"); path && *path) file_ = std::fopen(path, "w");
}

FrameTimeLog::~FrameTimeLog() {
  if (file_) std::fclose(file_);
}

void FrameTimeLog::BeginFrame() {
  if (!file_) return;
  const Clock::time_point now = Clock::now();
  const auto us = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  const long long cpu = ProcessCpuUs();
  // Must run before the start values below are overwritten.
  if (counted_)
    std::fprintf(file_, "%d %lld %lld %lld\n", int(raceMs_), us(now - frameStart_), us(draw_), cpu - frameCpuUs_);
  // A frame that never reaches EndDraw thus writes no line.
  counted_ = false;
  frameStart_ = now;
  frameCpuUs_ = cpu;
}

void FrameTimeLog::BeginDraw() {
  if (file_) drawStart_ = Clock::now();
}

void FrameTimeLog::EndDraw(bool counted, int32_t raceMs) {
  if (!file_) return;
  draw_ = Clock::now() - drawStart_;
  counted_ = counted;
  raceMs_ = raceMs;
}

}  // namespace vv
