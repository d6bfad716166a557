#pragma once

// What the computer drivers read of the race around them, apart from their
// own participant and car: the race clock, the reference participant the
// rubber band and the reset's refusal window measure against, the game's
// first participant, the handicap's friction scales and whether the rules
// are a derby. The race session fills it every frame.

#include <algorithm>
#include <cstdint>
#include <span>

namespace vv {

class Player;

struct AiRace {
  int32_t clock = 0;       // ms; negative before the start signal
  bool running = false;    // the session runs (after the countdown began)
  int32_t rulesTime = 0;   // the rules' raceTime, ms
  // The focused participant in single-focus mode, else the first with a
  // view: null in a race without a human.
  Player* reference = nullptr;
  Player* first = nullptr;  // the game's first participant
  // The handicap settings' scales of the friction limits.
  float slideFrictionScale = 1.0f;
  float brakeFrictionScale = 1.0f;
  int32_t laps = 3;
  // The participants the drivers see as traffic (in single-focus mode only
  // the focused one), copied every frame: at most eight.
  static constexpr int kMaxParticipants = 8;
  Player* participantList[kMaxParticipants] = {};
  int participantCount = 0;
  std::span<Player* const> Participants() const { return {participantList, size_t(participantCount)}; }
  void SetParticipants(std::span<Player* const> list) {
    participantCount = int(std::min(list.size(), size_t(kMaxParticipants)));
    std::copy_n(list.begin(), participantCount, participantList);
  }
};

}  // namespace vv
