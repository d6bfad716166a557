#pragma once

// The session's side of its listeners: what the results tally and the
// results log read of the session and of the race that ran. The race comes
// from the game (its race data with the post-race block and player infos,
// its current rules, the level and car names); tests give the session a
// race of their own through SetResultsGame.

#include <cstdint>
#include <functional>
#include <string>

#include "net/peer/ResultsLog.h"
#include "net/peer/ResultsTally.h"

namespace vv {
class GameRules;
struct RaceData;
}  // namespace vv

namespace vv::net {

class Session;

// Where the listeners find the game. Empty functions read the program's:
// the game object's race data, the current rules, the level list's names
// and the car table's "Name".
struct SessionResultsGame {
  std::function<RaceData*()> race;
  std::function<GameRules*()> rules;
  std::function<std::string(int32_t level)> levelName;
  std::function<std::string(int32_t car)> carName;

  RaceData* Race() const;
  GameRules* Rules() const;
  std::string LevelName(int32_t level) const;
  std::string CarName(int32_t car) const;
};

// The tally's source over a session.
class SessionTallySource : public ResultsTallySource {
 public:
  explicit SessionTallySource(net::Session& session) : session_(session) {}
  ReplicatedSession& Session() override;
  bool IsLocalHost() override;
  bool InRaceHostHere() override;
  int32_t ParticipantCount() override;
  ReplicatedPlayer* ParticipantPlayer(int32_t i) override;
  const PostRace& Post() override;
  int32_t BestLap() override;
  bool AllRecordsDone() override;
  bool AllRemoteRecordsDone() override;
  std::optional<std::array<uint32_t, 3>> RaceStatusFigures() override;

 private:
  net::Session& session_;
};

// The log's source over a session.
class SessionLogSource : public ResultsLogSource {
 public:
  explicit SessionLogSource(Session& session) : session_(session) {}
  ResultsLogRace RaceAtStart() override;
  bool RaceAborted() override;
  bool ResultsUpdated() override;
  std::optional<ResultsLogOutcome> Outcome() override;

 private:
  Session& session_;
};

// The stunt part of a participant's entry: its rounds by the rules' round
// count, its card hand and the kind's summary figures.
void FillStuntEntry(const GameRules& rules, int32_t playerNumber, ResultsLogEntry& entry);

}  // namespace vv::net
