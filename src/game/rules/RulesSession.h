#pragma once

// What the rules read of the race session: its participants by player
// number, how many still take part, the course's lap length and whether a
// replay plays. The race session implements it and sets `currentRulesSession`
// for its life.

#include <cstdint>

namespace vv {

class RulesParticipant;

class RulesSession {
 public:
  virtual ~RulesSession() = default;
  // The participant with this 1-based player number, or null.
  virtual RulesParticipant* FindParticipant(int32_t playerNumber) = 0;
  // Local, computer and remote participants still in the race.
  virtual int32_t CountActiveParticipants() const = 0;
  // One lap of the course in metres.
  virtual float LapLength() const = 0;
  // While a replay plays, the cars' steps are not judged again.
  virtual bool ReplayPlaying() const = 0;
};

// The race session of the race being run; null outside a race.
inline RulesSession* currentRulesSession = nullptr;

}  // namespace vv
