/*
 * Holds what the records of the modes have in common: the starting rank, the counts of crash
 * events and the answers about who drives the slot. Messages enter through HandleMessage, which
 * hands them to CountMessage while the record is neither finished nor out. Derived records add
 * their own state and call Reset and HandleMessage here as well. Questions about the player go to
 * the session's participant first or are checked against the slot's race data.
 */
#include "game/rules/PlayerRecord.h"

#include <algorithm>

#include "game/GameHud.h"
#include "game/flow/RaceData.h"
#include "game/rules/GameRules.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"

namespace vv {

PlayerRecord::PlayerRecord(GameRules& rules, int32_t slot) : index(slot), rules_(rules) {
  position = visualPosition = slot + 1;
}

void PlayerRecord::Reset() {
  position = visualPosition = index + 1;
  superFlips = whammos = powerHits = blastOuts = wrecks = ragdolls = bigAirs = 0;
  damageDealt = damage = 0.0f;
  dropped = 0;
}

void PlayerRecord::HandleMessage(const Message& message) {
  if (IsFinished() || IsOut()) return;
  CountMessage(message);
}

void PlayerRecord::CountMessage(const Message& message) {
  switch (message.id) {
    case msg::kFlipBonus: ++superFlips; break;
    case msg::kWhammo: ++whammos; break;
    case msg::kPowerHit: ++powerHits; break;
    case msg::kBlastOut: ++blastOuts; break;
    case msg::kWreckBonus: ++wrecks; break;
    case msg::kRagdollBonus: ++ragdolls; break;
    case msg::kAirtime: ++bigAirs; break;
    case msg::kDamageDealt: damageDealt += message.data.AsFloat(); break;
    case msg::kDamageLevel: damage = message.data.AsFloat(); break;
    case msg::kDropped:
      // Stays set until Reset. For kOutAt the message's player field carries a time, which race
      // records store as their finish time.
      dropped = 1;
      rules_.Send(msg::kOutAt, PlayerNumber(), message.player);
      break;
    default: break;
  }
}

// HandleMessage ignores kDropped once the record is finished or out, so from then on the
// participant itself is asked whether its peer has left.
bool PlayerRecord::IsDropped() const {
  if (!rules_.Online()) return false;
  if (dropped) return true;
  if (!IsFinished() && !IsOut()) return false;
  const RulesParticipant* participant = GetParticipant();
  if (!participant || participant->LocallySimulated()) return false;
  const RaceData& race = rules_.Race();
  if (index < kMaxRacePlayers && race.playerInfo[index].Type == PLAYERTYPE_SIMULATED) return false;
  return participant->IsDisconnected();
}

int32_t PlayerRecord::CupPoints() const {
  static constexpr int32_t kPoints[8] = {10, 8, 6, 5, 4, 3, 2, 1};
  return position >= 1 && position <= 8 ? kPoints[position - 1] : 0;
}

RulesParticipant* PlayerRecord::GetParticipant() const { return rules_.Participant(PlayerNumber()); }

// Race data may be null here, and a slot past kMaxRacePlayers has no entry, so both end in
// PLAYERTYPE_UNKNOWN.
int32_t PlayerRecord::PlayerType() const {
  if (const RulesParticipant* participant = GetParticipant()) return participant->PlayerType();
  const RaceData* race = rules_.Environment().race;
  return race && index < kMaxRacePlayers ? race->playerInfo[index].Type : PLAYERTYPE_UNKNOWN;
}

bool PlayerRecord::IsLocalHuman() const { return PlayerType() == PLAYERTYPE_LOCAL; }

bool PlayerRecord::IsControlledHere() const {
  const RaceData* race = rules_.Environment().race;
  if (race && index < kMaxRacePlayers && race->playerInfo[index].Type == PLAYERTYPE_SIMULATED) return false;
  const RulesParticipant* participant = GetParticipant();
  return participant && participant->LocallySimulated();
}

void PlayerRecord::ShowMessage(float /*seconds*/, std::u16string_view text) const {
  RulesParticipant* participant = GetParticipant();
  GameHud* hud = participant ? participant->Hud() : nullptr;
  if (!hud) return;
  // Cutting comes before the search, so a break at index 256 or later is lost and the text counts
  // as a single line.
  text = text.substr(0, std::min<size_t>(text.size(), 256));
  const size_t lineBreak = text.find(u'\n');
  // A text without a line break is the second line alone.
  if (lineBreak == std::u16string_view::npos)
    hud->ShowCenterMessage(u"", text, 1, 1.0f);
  else
    hud->ShowCenterMessage(text.substr(0, lineBreak), text.substr(lineBreak + 1), 1, 1.0f);
}

}  // namespace vv
