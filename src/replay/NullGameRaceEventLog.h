#pragma once

#include "game/GameRaceEventLog.h"

namespace vv {

// Records and plays nothing.
// Stand-in: the replays' race event log.
class NullGameRaceEventLog : public GameRaceEventLog {
 public:
  void StartRecording() override {}
  void Record(const Message&) override {}
  void StopRecording() override {}
  void Play(int32_t, int32_t) override {}
  void Rewind() override {}
};

}  // namespace vv
