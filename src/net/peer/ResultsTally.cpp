#include "net/peer/ResultsTally.h"

#include "game/flow/RaceData.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::net {
namespace {

ReplicatedRaceStatus* StatusOf(ReplicatedSession& session) {
  return dynamic_cast<ReplicatedRaceStatus*>(session.RaceStatus.Get());
}

// The name of a 1-based player number of the race, or nothing.
void NameOf(ResultsTallySource& source, int32_t number, ReplicatedWString& into) {
  if (number == 0) return;
  if (ReplicatedPlayer* p = source.ParticipantPlayer(number - 1)) into.Set(p->Name.Get());
}

}  // namespace

std::array<uint32_t, 3> ResultsTally::RaceFigures(bool firstFinished, int32_t currentLap, int32_t laps) {
  return {uint32_t(firstFinished ? laps : currentLap + 1), uint32_t(laps), 0};
}

std::array<uint32_t, 3> ResultsTally::StuntFigures(int32_t round, int32_t rounds) {
  return {uint32_t(round < 1 ? 1 : round), uint32_t(rounds), 0};
}

std::array<uint32_t, 3> ResultsTally::DerbyFigures(int32_t round, int32_t records, int32_t timeMs) {
  return {uint32_t(round), uint32_t(records), uint32_t(timeMs / 60000)};
}

void ResultsTally::Update() {
  if (!armed_ || !ended_) {
    KeepRaceStatus();
    return;
  }
  ReplicatedSession& session = source_.Session();
  if (session.ResultsUpdated.Get()) {
    armed_ = ended_ = false;
    return;
  }
  if (source_.IsLocalHost()) {
    BookResults();
    return;
  }
  // A client waits for the host's booking only while the race is complete
  // and the other machines' players are still there to book it.
  bool allDone = source_.AllRecordsDone();
  if (allDone && !source_.AllRemoteRecordsDone()) return;
  armed_ = ended_ = false;
}

void ResultsTally::BookResults() {
  ReplicatedSession& session = source_.Session();
  const PostRace& post = source_.Post();
  ReplicatedRaceInfo* race = session.NextRaceInfo();
  // An aborted race (the other machines left before anybody finished) is
  // raced, but wins nobody points, a winner's name or the awards.
  const bool aborted = post.Result == RESULT_ABORTED;
  int32_t count = aborted ? 0 : source_.ParticipantCount();
  for (int32_t i = 0; i < count && i < kMaxRacePlayers; ++i) {
    ReplicatedPlayer* player = source_.ParticipantPlayer(i);
    if (player == nullptr) continue;
    // Points are kept in 8 bits and wrap, as every machine stores them.
    player->TournamentPoints.Set(uint8_t(player->TournamentPoints.Get() + uint32_t(post.RacePoints[i])));
    if (race != nullptr && post.PlayerPosition[i] == 1) {
      race->WinnerName.Set(player->Name.Get());
      race->WinnerTime.Set(post.FinishTime[i]);
    }
  }
  if (race != nullptr && !aborted) {
    if (post.FastestLapId != 0) {
      NameOf(source_, post.FastestLapId, race->BestLapName);
      race->BestLap.Set(source_.BestLap());
    }
    NameOf(source_, post.BestWreckerId, race->BestWreckerName);
    NameOf(source_, post.BlastMasterId, race->BlastMasterName);
    NameOf(source_, post.DareDevilId, race->DareDevilName);
  }
  if (race != nullptr) {
    // A winner of this race in an earlier round of the schedule is not
    // this round's.
    if (aborted) {
      race->WinnerName.Set(u"");
      race->WinnerTime.Set(0);
    }
    race->Raced.Set(true);
  }
  session.ResultsUpdated.Set(true);
  uint32_t next = (session.NextRace.Get() + 1) % 16;
  if (int32_t(next) >= session.Races.Size()) {
    next = 0;
    for (int32_t r = 0; r < session.Races.Size(); ++r)
      if (auto* info = dynamic_cast<ReplicatedRaceInfo*>(session.Races.Get(r))) info->Raced.Set(false);
  }
  session.NextRace.Set(next);
  armed_ = ended_ = false;
  if (ReplicatedRaceStatus* status = StatusOf(session)) status->Finished.Set(true);
}

void ResultsTally::KeepRaceStatus() {
  if (!source_.InRaceHostHere()) return;
  auto figures = source_.RaceStatusFigures();
  ReplicatedRaceStatus* status = StatusOf(source_.Session());
  if (!figures || status == nullptr) return;
  // Only changed members are set, so an unchanged status sends nothing.
  ReplicatedUInt4* members[] = {&status->Value1, &status->Value2, &status->Value3};
  for (int k = 0; k < 3; ++k) {
    uint32_t v = (*figures)[size_t(k)] & 0xF;
    if (members[k]->Get() != v) members[k]->Set(v);
  }
}

}  // namespace vv::net
