#pragma once

// What a car needs of the replay recorder: one car keyframe and one driver
// keyframe record per car, taken from the recorder's pools when the car is
// made and given back when it goes. The recorder owns their layout; the
// recorder's fields in the car are a plain record.

#include <cstdint>

namespace vv {

struct CarKeyframe;
struct DriverKeyframe;

class ReplayKeyframes {
 public:
  virtual ~ReplayKeyframes() = default;
  virtual CarKeyframe* NewCarKeyframe() = 0;
  virtual void FreeCarKeyframe(CarKeyframe* keyframe) = 0;
  virtual DriverKeyframe* NewDriverKeyframe() = 0;
  virtual void FreeDriverKeyframe(DriverKeyframe* keyframe) = 0;
};

enum ReplayState : int32_t { kReplayLive = 0, kReplayRecording = 1, kReplayPlaying = 2 };

// Written by the recorders.
struct CarReplayFields {
  int32_t state = kReplayLive;
  int32_t lostWheel = -1;  // recorded wheel loss
  int32_t lostWheelTimeMs = 0;
  bool lostWheelApplied = false;
  bool resetMark = false;  // set by a teleport while recording
  bool driverOut = false;
  uint32_t teleports = 0;  // every teleport so far
  // What each reader of the car's one-shot events (the thrown driver, a
  // teleport) has passed on already. The network's car state and the
  // recorder's snapshot keep their own, so that neither hides an event from
  // the other; the simulation never reads them. A reader's first look
  // (the grid placement has teleported the car already) reports nothing.
  struct EventMarks {
    bool started = false;
    bool driverOut = false;
    uint32_t teleports = 0;
  };
  EventMarks networkMarks, recorderMarks;
};

}  // namespace vv
