#pragma once

// The race session of races on this machine alone (single player, career,
// split screen, stunt events with their tutorials and replays): the
// session's stop and restart, and pausing (2014 pauses, 2015 resumes).

#include "game/race/RaceSession.h"

namespace vv {

class LocalRaceSession : public RaceSession {
 public:
  LocalRaceSession() = default;
  ~LocalRaceSession() override = default;
  int32_t Update(int32_t frameMs) override { return RaceSession::Update(frameMs); }
  void Start(int32_t replay) override { RaceSession::Start(replay); }
  // Every car out of the world and the scene.
  void Stop() override;
  // The clock back to the countdown and every car's recorders recording;
  // with keepClock the clock starts at 0 at once, the recorders play, and
  // no 3009 is sent.
  void Restart(int32_t keepClock) override;
  void HandleMessage(const Message& message) override;
};

}  // namespace vv
