#pragma once

// What a car needs of the replay recorder: the state of its car and driver
// recorders, made by the recorder when the car is made and given back when
// it goes, so that the recorders find it through the car alone. The
// recorder owns its layout; the recorder's fields in the car are a plain
// record.

#include <cstdint>

namespace vv {

// The replay subsystem's per-car record derives from it.
struct CarRecorderState {
  virtual ~CarRecorderState() = default;
};

class ReplayKeyframes {
 public:
  virtual ~ReplayKeyframes() = default;
  virtual CarRecorderState* NewRecorders() = 0;
  virtual void FreeRecorders(CarRecorderState* state) = 0;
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
