#pragma once

// One participant slot's record in the rules: its rank, the crash bonuses
// and damage reported for it, and the mode's own state in derived records.

#include <cstdint>
#include <string_view>

#include "core/Message.h"

namespace vv {

class GameRules;
class RulesParticipant;
class TrackServices;
struct Participant;

class PlayerRecord {
 public:
  PlayerRecord(GameRules& rules, int32_t index);
  virtual ~PlayerRecord() = default;
  PlayerRecord(const PlayerRecord&) = delete;
  PlayerRecord& operator=(const PlayerRecord&) = delete;

  // Positions index + 1, everything from the bonus counts on cleared.
  virtual void Reset();
  // Race events about this player; nothing once finished or out.
  virtual void HandleMessage(const Message& message);
  // After each physics step of the participant's car on a track, with the
  // car's time and the step (ms).
  virtual void OnCarStep(Participant&, TrackServices&, int32_t /*carTime*/, int32_t /*stepMs*/) {}
  virtual void UpdateRecord() {}
  virtual bool IsFinished() const = 0;
  virtual bool IsOut() const = 0;
  // INT_MAX while unknown.
  virtual int32_t FinishTime() const = 0;
  // Online only: the player's peer left.
  virtual bool IsDropped() const;
  // This record ranks strictly before the other.
  virtual bool IsAhead(const PlayerRecord& other) const = 0;
  bool IsBehind(const PlayerRecord& other) const { return other.IsAhead(*this); }
  bool IsLevel(const PlayerRecord& other) const { return !IsAhead(other) && !IsBehind(other); }
  bool IsNotLevel(const PlayerRecord& other) const { return !IsLevel(other); }
  // 10, 8, 6, 5, 4, 3, 2, 1 for positions 1 to 8; 0 otherwise.
  virtual int32_t CupPoints() const;

  int32_t PlayerNumber() const { return index + 1; }
  // Null while the race session has no such participant.
  RulesParticipant* GetParticipant() const;
  // The participant's PLAYERTYPE_, else the slot's.
  int32_t PlayerType() const;
  bool IsLocalHuman() const;
  // Simulated on this machine and not a simulated stunt player: only then
  // does the record post its finish and out messages.
  bool IsControlledHere() const;
  // A centre message on the participant's HUD (up to 256 units; a line
  // break splits it into two lines, a text without one is the second
  // line). The HUD keeps it up for its own time, whatever `seconds` asks.
  void ShowMessage(float seconds, std::u16string_view text) const;
  GameRules& Rules() const { return rules_; }

  int32_t index;
  int32_t position = 0;
  int32_t visualPosition = 0;
  int32_t superFlips = 0, whammos = 0, powerHits = 0, blastOuts = 0, wrecks = 0, ragdolls = 0, bigAirs = 0;
  float damageDealt = 0.0f;
  float damage = 0.0f;
  uint8_t dropped = 0;

 protected:
  // The crash-bonus, damage and drop counting shared by every mode.
  void CountMessage(const Message& message);

 private:
  GameRules& rules_;
};

}  // namespace vv
