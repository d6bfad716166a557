#pragma once

// Books each race's results into the session's replicated objects on the
// host (tournament points, the race's winner, best lap and award holders,
// the next race of the schedule), lets a client wait until they are in, and
// keeps the race status figures up to date on the machine that hosts the
// race. What it needs of the race and the session comes through a source,
// which the session fills from the game's rules and post-race block.

#include <array>
#include <cstdint>
#include <optional>

#include "net/peer/SessionListener.h"

namespace vv {
class ReplicatedPlayer;
class ReplicatedSession;
struct PostRace;
}  // namespace vv

namespace vv::net {

class ResultsTallySource {
 public:
  virtual ~ResultsTallySource() = default;
  virtual ReplicatedSession& Session() = 0;
  virtual bool IsLocalHost() = 0;
  // The session's IngameHost is this machine's primary local player.
  virtual bool InRaceHostHere() = 0;
  virtual int32_t ParticipantCount() = 0;
  // The replicated player of participant i (from 0), or null.
  virtual ReplicatedPlayer* ParticipantPlayer(int32_t i) = 0;
  virtual const PostRace& Post() = 0;
  // The smallest best lap among the rules' records.
  virtual int32_t BestLap() = 0;
  virtual bool AllRecordsDone() = 0;
  virtual bool AllRemoteRecordsDone() = 0;
  // The race status figures of the current rules; none without rules or
  // without records.
  virtual std::optional<std::array<uint32_t, 3>> RaceStatusFigures() = 0;
};

class ResultsTally : public SessionListener {
 public:
  ResultsTally(PeerGroup* group, ResultsTallySource& source) : SessionListener(group), source_(source) {}

  void Update() override;
  void Spare() override {}
  void OnRaceStart(bool, int32_t) override { armed_ = true, ended_ = false; }
  void OnRaceEnd() override { ended_ = true; }
  bool IsDone() const override { return !armed_; }

  // The figures of a race: the lap being driven (the lap count once the
  // first record has finished), the lap count, 0.
  static std::array<uint32_t, 3> RaceFigures(bool firstFinished, int32_t currentLap, int32_t laps);
  // A stunt event: the round, at least 1, and the rounds, 0.
  static std::array<uint32_t, 3> StuntFigures(int32_t round, int32_t rounds);
  // A derby: the rules' round figure, the records, the time in whole minutes.
  static std::array<uint32_t, 3> DerbyFigures(int32_t round, int32_t records, int32_t timeMs);

 private:
  void BookResults();
  void KeepRaceStatus();
  ResultsTallySource& source_;
};

}  // namespace vv::net
