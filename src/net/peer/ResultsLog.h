#pragma once

// Writes every race of a session and its results into an XML file, one
// Competition per tournament, so a tournament can be read back after the
// game ends. The log reads the session and the race through a source (the
// session's adapter fills plain records), which keeps the file's layout
// testable without a running race.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/peer/SessionListener.h"

namespace vv::net {

struct ResultsLogPlayer {
  std::string name;  // UTF-8
  uint32_t peerId = 0;
  bool local = false;
  std::string car;
  int32_t carSkin = 0;
  bool female = false;
  int32_t upgradeLevel = 0;
};

// What a race start writes, from the replicated session and its schedule.
struct ResultsLogRace {
  int32_t sessionId = 0;
  uint32_t tournamentId = 0;
  int32_t nextRace = 0;  // 0-based
  int32_t eventType = 0;
  int32_t lapsOrTimeLimit = 0;
  std::string track{};
  int32_t carClass = 0;
  std::string carClassCarName{};  // the car of carClass - 5, for classes above 4
  int32_t carUpgrades = 0;
  int32_t damageLevel = 0;
  int32_t derbyDamageLevel = 0;
  // Only the players that are valid and ready.
  std::vector<ResultsLogPlayer> players{};
};

struct ResultsLogRound {
  int32_t score = 0;
  float measure = 0.0f;  // height or distance
  int32_t time = 0;      // ms
  std::array<int32_t, 3> throws{};  // bowling: 0 none, 1-9 pins, 10 strike, 11 spare, 12 miss
};

struct ResultsLogEntry {
  uint32_t peerId = 0;
  int32_t position = 0;
  bool finished = false;
  int32_t finishTime = 0;
  int32_t fastestLap = 0;
  int32_t crashPoints = 0, wreckPoints = 0, bonusPoints = 0, totalPoints = 0;
  // Card stunt.
  std::string cardValue{}, cardRow{}, cardSuit{};
  std::vector<ResultsLogRound> rounds{};
  float highestHeight = 0.0f;
  int32_t highestPoints = 0;
  float totalDistance = 0.0f;
  int32_t bestTime = 0;
  int32_t stuntTotal = 0;
};

// What a race's end writes, once the host has booked the results.
struct ResultsLogOutcome {
  uint32_t tournamentId = 0;
  int32_t rulesKind = 0;
  int32_t derbyType = 0;
  int32_t stuntType = 0;
  std::vector<ResultsLogEntry> entries{};
};

class ResultsLogSource {
 public:
  virtual ~ResultsLogSource() = default;
  virtual ResultsLogRace RaceAtStart() = 0;
  virtual bool RaceAborted() = 0;
  virtual bool ResultsUpdated() = 0;
  // Nothing once the race's rules are gone (this machine left the race).
  virtual std::optional<ResultsLogOutcome> Outcome() = 0;
};

class ResultsLog : public SessionListener {
 public:
  static constexpr int32_t kDerbyWrecking = 2;  // the game's wrecking derby
  static constexpr int32_t kStuntCards = 8;
  static constexpr int32_t kStuntBowling = 11;

  ResultsLog(PeerGroup* group, std::string fileName, ResultsLogSource& source);

  void Update() override;
  void Spare() override {}
  void OnRaceStart(bool ratedGame, int32_t sessionId) override;
  void OnRaceEnd() override { ended_ = true; }

  const std::string& FileName() const { return fileName_; }

  // "%d'%02d''%02d" from milliseconds; the largest 32-bit integer is no time.
  static std::string FormatRaceTime(int32_t ms);
  // The log of the save folder ("Savegame/", or the folder of that name in
  // whatever case it exists, which the game's saves and options share)
  // and the "-exportstats" value, or null (with a message) when the value
  // is not a plain file name.
  static std::unique_ptr<ResultsLog> Create(PeerGroup* group, const std::string& value, ResultsLogSource& source,
                                            const std::string& saveDir = "Savegame");

 private:
  std::string fileName_;
  ResultsLogSource& source_;
  // The race's results as its rules last told them: a player may leave the
  // race (and its rules) before the host's booking of the results comes.
  std::optional<ResultsLogOutcome> kept_;
};

}  // namespace vv::net
