#pragma once

// What the race session needs of the replays' race event log (stunt
// events only): the race's events recorded as they are sent, and played
// back frame by frame in a replay. The replay subsystem implements it;
// start-up installs it.

#include <cstdint>

#include "core/RefCounted.h"

namespace vv {

struct Message;

class GameRaceEventLog : public RefCounted<GameRaceEventLog> {
 public:
  virtual ~GameRaceEventLog() = default;
  // An empty log that records from now on.
  virtual void StartRecording() = 0;
  virtual void Record(const Message& message) = 0;
  virtual void StopRecording() = 0;
  // Sends the logged events whose time t has startMs <= t <= startMs +
  // frameMs, each at its recorded time.
  virtual void Play(int32_t startMs, int32_t frameMs) = 0;
  // Both play positions back at the log's start.
  virtual void Rewind() = 0;
};

}  // namespace vv
