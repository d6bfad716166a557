/*
 * Keeps one player's side of a hunter-prey game: the current role, when it last changed, and how
 * often and how long the player has hunted. A new role takes effect only after a delay counted
 * from changeTime, and the tag test, the hunting clock and the ranking all build on that. Contact
 * events swap roles between two records, and the car steps finish a record once the game's end
 * time is reached.
 */
#include "game/rules/HunterPreyRules.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/RulesSession.h"

namespace vv {

HunterPreyPlayerRecord::HunterPreyPlayerRecord(HunterPreyRules& rules, int32_t slot)
    : PlayerRecord(rules, slot), game_(rules) {}

void HunterPreyPlayerRecord::Reset() {
  PlayerRecord::Reset();
  const RulesParticipant* participant = GetParticipant();
  // The lowest start slots begin as hunters, so the rules must have set their hunter number before
  // they reset the records.
  const int32_t startSlot = participant ? participant->StartSlot() : index + 1;
  hunter = startSlot <= game_.hunters;
  changeTime = 0;
  out = finished = 0;
  endTime = 0;
  // A restart is a new game: the counts of the last one go.
  hunterTime = 0;
  hunterCount = 0;
}

bool HunterPreyPlayerRecord::IsActiveHunter(int32_t t) const {
  // The sum is taken in 64 bits so that a large delay cannot overflow.
  return hunter && int64_t(t) >= int64_t(changeTime) + HunterPreySettingsBlock().HunterChangeTime;
}

bool HunterPreyPlayerRecord::IsTaggablePrey(int32_t t) const {
  return !hunter && int64_t(t) >= int64_t(changeTime) + HunterPreySettingsBlock().PreyChangeTime;
}

// The delay is not counted as hunting. With 5000 ms banked, a change at 10000 and a delay of 3000,
// the time at 15000 is 5000 + 2000 = 7000.
int32_t HunterPreyPlayerRecord::CurrentHunterTime(int32_t t) const {
  if (!IsActiveHunter(t)) return hunterTime;
  return hunterTime + (t - changeTime - HunterPreySettingsBlock().HunterChangeTime);
}

void HunterPreyPlayerRecord::Tag(int32_t t, HunterPreyPlayerRecord& newHunter, HunterPreyPlayerRecord& newPrey) {
  ++newHunter.hunterCount;
  // Must come before the role and changeTime are overwritten, because the running time is worked
  // out from both.
  newPrey.hunterTime = newPrey.CurrentHunterTime(t);
  newPrey.hunter = 0;
  newHunter.hunter = 1;
  newPrey.changeTime = newHunter.changeTime = t;
}

void HunterPreyPlayerRecord::HandleMessage(const Message& message) {
  if (out || finished) return;
  // For these events the player field carries the race time in milliseconds.
  const int32_t t = message.player;
  if (message.id == msg::kOutAt) {
    out = 1;
    endTime = t;
    if (game_.CountHunters(t) == 0) game_.PickNewHunter(t);
    if (game_.CountPrey(t) == 0) game_.PickNewPrey(t);
  } else if (message.id == msg::kContactBegins) {
    PlayerRecord* found = game_.FindRecord(message.data.AsInt());
    if (!found || found == this) return;
    auto& other = static_cast<HunterPreyPlayerRecord&>(*found);
    // With delays above zero, a second report of the same contact at the same time changes
    // nothing: both roles are then still waiting.
    if (IsActiveHunter(t) && other.IsTaggablePrey(t))
      Tag(t, other, *this);
    else if (other.IsActiveHunter(t) && IsTaggablePrey(t))
      Tag(t, *this, other);
  }
}

void HunterPreyPlayerRecord::OnCarStep(Participant&, TrackServices&, int32_t carTime, int32_t) {
  if ((currentRulesSession && currentRulesSession->ReplayPlaying()) || carTime < game_.endTime || finished || out)
    return;
  // Takes the game's end rather than the car's time, so a long step does not give a later finish.
  // Only the machine controlling the car posts the message.
  endTime = game_.endTime;
  finished = 1;
  if (IsControlledHere()) game_.Post(msg::kFinished, PlayerNumber(), endTime);
}

bool HunterPreyPlayerRecord::IsAhead(const PlayerRecord& base) const {
  const auto& other = static_cast<const HunterPreyPlayerRecord&>(base);
  if (out != other.out) return !out;
  if (out) return endTime < other.endTime;
  // Fewer turns as hunter rank higher, then less time spent hunting.
  if (hunterCount != other.hunterCount) return hunterCount < other.hunterCount;
  return CurrentHunterTime(game_.raceTime) < other.CurrentHunterTime(game_.raceTime);
}

}  // namespace vv
