#pragma once

// The race frames' times for whoever measures the race view from outside:
// with VELVANE_FRAME_TIMES=FILE each frame of a running race appends one
// line to FILE, "<race ms> <frame us> <draw us> <cpu us>": the frame's wall
// time from its start to the next frame's start, the part of it from its
// first draw to its presented picture, and the processor time every thread
// of the process (the software renderer's too) spent in the frame, which a
// busy machine does not stretch as it does the wall time. The file is opened once and written with a fixed
// buffer, so the log itself takes no heap per frame.

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace vv {

class FrameTimeLog {
 public:
  FrameTimeLog();
  ~FrameTimeLog();
  FrameTimeLog(const FrameTimeLog&) = delete;
  FrameTimeLog& operator=(const FrameTimeLog&) = delete;

  bool On() const { return file_ != nullptr; }
  // A frame begins: the line of the one before it, if that was counted.
  void BeginFrame();
  void BeginDraw();
  // The picture is presented; `counted` says whether the frame was a
  // running race's.
  void EndDraw(bool counted, int32_t raceMs);

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* file_ = nullptr;
  Clock::time_point frameStart_{}, drawStart_{};
  long long frameCpuUs_ = 0;
  Clock::duration draw_{};
  int32_t raceMs_ = 0;
  bool counted_ = false;
};

}  // namespace vv
