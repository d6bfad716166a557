/*
 * Turns live game state into the plain records the results log writes. One function reads the
 * replicated session for a race's start, the other reads the rules' records for its end, and
 * player names pass through the UTF-16 conversion. Values that cannot be found keep the records'
 * defaults.
 */
#include "net/peer/ResultsLogSession.h"

#include "core/Utf8.h"
#include "game/flow/RaceData.h"
#include "game/rules/DerbyRules.h"
#include "game/rules/RaceRules.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::net {

std::string ResultsLogUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = text[i];
    // A high surrogate counts only with a low one right after it; the length test comes first so
    // the next unit exists when read.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The increment consumes the low half. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
      // U+1F600.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00));
    } else {
      AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
  }
  return out;
}

ResultsLogRace RaceOfSession(ReplicatedSession& session, const ResultsLogNames& names) {
  // Lets any name lookup be left unset: the text is then empty instead of the call throwing.
  auto name = [](const std::function<std::string(int32_t)>& f, int32_t i) { return f ? f(i) : std::string(); };
  ResultsLogRace race;
  if (auto* status = dynamic_cast<ReplicatedRaceStatus*>(session.RaceStatus.Get()))
    race.tournamentId = status->TournamentId.Get();
  race.nextRace = int32_t(session.NextRace.Get());
  if (ReplicatedRaceInfo* info = session.NextRaceInfo()) {
    race.eventType = int32_t(info->EventType.Get());
    race.lapsOrTimeLimit = int32_t(info->LapsOrTimeLimit.Get());
    race.track = name(names.levelName, int32_t(info->StageNr.Get()));
  }
  race.carClass = int32_t(session.CarClass.Get());
  // Classes above 4 name a single car, numbered from 5: class 5 is car 0.
  if (race.carClass > 4) race.carClassCarName = name(names.carName, race.carClass - 5);
  race.carUpgrades = int32_t(session.CarUpgrades.Get());
  race.damageLevel = int32_t(session.DamageLevel.Get());
  race.derbyDamageLevel = int32_t(session.DerbyDamageLevel.Get());
  for (int32_t i = 0; i < session.Players.Size(); ++i) {
    auto* p = dynamic_cast<ReplicatedPlayer*>(session.Players.Get(i));
    // Readiness is stored apart from the player, under the same slot index, so i must not be
    // renumbered when slots are skipped.
    if (p == nullptr || !p->Valid.Get() || !session.PlayerReady.Get(i)) continue;
    race.players.push_back({ResultsLogUtf8(p->Name.Get()), uint32_t(p->PeerId.Get()), names.isLocal && names.isLocal(*p),
                            name(names.carName, int32_t(p->Car.Get())), int32_t(p->CarSkin.Get()),
                            p->CharacterType.Get() != 0, int32_t(p->UpgradeLevel.Get())});
  }
  return race;
}

ResultsLogOutcome OutcomeOfRace(const GameRules& rules, uint32_t tournamentId) {
  const RaceData& data = rules.Race();
  ResultsLogOutcome outcome{.tournamentId = tournamentId, .rulesKind = data.rulesKind, .derbyType = data.derbyType,
                            .stuntType = data.stuntType};
  for (int32_t i = 0; i < rules.RecordCount() && i < kMaxRacePlayers; ++i) {
    ResultsLogEntry e{.peerId = uint32_t(data.playerInfo[i].PeerId)};
    // Records are numbered from 1 while playerInfo starts at 0. Without a record the participant
    // still gets an entry, with its peer id and position 0.
    const PlayerRecord* record = rules.FindRecord(i + 1);
    if (record != nullptr) e.position = record->position;
    if (auto* race = dynamic_cast<const RacePlayerRecord*>(record)) {
      e.finished = race->IsFinished();
      e.finishTime = race->FinishTime();
      e.fastestLap = race->bestLap;
    } else if (auto* derby = dynamic_cast<const DerbyPlayerRecord*>(record)) {
      e.crashPoints = derby->DamagePoints();
      // The record counts wrecks, so they are multiplied by the settings' points per wreck.
      e.wreckPoints = derby->wrecks * DerbySettingsBlock().WreckPoints;
      e.bonusPoints = derby->placementBonus;
      e.totalPoints = derby->TotalPoints();
    }
    outcome.entries.push_back(std::move(e));
  }
  return outcome;
}

}  // namespace vv::net
