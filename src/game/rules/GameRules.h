#pragma once

// The rules of a race: one object per race, chosen by the race's rules kind,
// keeping one record per participant slot (rules/PlayerRecord.h). It
// listens to the race's messages, ranks the records, decides when the race
// is over and writes the results into the post-race block. `CreateRules`
// makes it the current rules (`currentRules`); `DeleteRules` ends it.
//
// Simulation code: everything here is a function of the messages, the
// race data and the draws of the program's generator, in order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/Message.h"

namespace vv {

class GameHighScores;
class GameNetworkSession;
class MersenneTwister;
class MessageQueue;
class MessageReceiver;
class PlayerRecord;
class RulesParticipant;
struct RaceData;

// Where the rules find the game: the race data of the game object, the
// message queue, the network session (none or an inactive one: offline),
// the high-score tables (none: nothing is entered), the program's random
// generator, and two settings.
struct RulesEnvironment {
  RaceData* race = nullptr;
  MessageQueue* queue = nullptr;
  GameNetworkSession* network = nullptr;
  GameHighScores* highScores = nullptr;
  MersenneTwister* random = nullptr;
  bool imperialUnits = false;
  // The level's index in the race and derby high-score tables (-1: none).
  int32_t raceLevelIndex = -1;
  int32_t derbyLevelIndex = -1;
  // The seed of each stunt event (the race seed in tests and replays);
  // empty: the network session's online, else taken from the clock.
  std::function<uint32_t()> stuntSeed;
  // A source of stunt seeds drawn from a race's seed: the same race seed
  // gives the same seeds in the same order (the game's offline races).
  static std::function<uint32_t()> SeedsOfRace(uint32_t raceSeed);
  // Stunt events read their arena's dummy file for the targets (a missing
  // file is fatal); off, the targets stay empty and never score.
  bool readStuntArena = false;

  // The program's objects (the game object, its queue, the installed
  // services, the program's generator, the settings).
  static RulesEnvironment Program();
};

class GameRules {
 public:
  static constexpr int32_t kUnknownTime = 2147483647;

  explicit GameRules(const RulesEnvironment& environment);
  virtual ~GameRules();
  GameRules(const GameRules&) = delete;
  GameRules& operator=(const GameRules&) = delete;

  virtual std::unique_ptr<PlayerRecord> MakePlayerRecord(int32_t index) = 0;
  virtual void HandleMessage(const Message& message);
  // Right after Begin (the mode switch's hook).
  virtual void AfterBegin() {}
  // The mode's own HUD in a participant's view, after the participant's.
  virtual void DrawHud(RulesParticipant&) {}
  // One record per participant slot, in slot order.
  virtual void Begin(int32_t participantCount, int32_t laps);
  virtual void MarkStarted() { started = 1; }
  virtual void UpdateRecords();
  // Once per frame with the race time (ms).
  virtual void Update(int32_t time) { raceTime = time; }
  // Writes the post-race block and posts 2013 (race over).
  virtual void Finish(bool forceFinished);
  virtual void Reset();
  // The race's track is going: nothing of it may be kept.
  virtual void TrackUnloaded() {}
  virtual bool HasMoreRounds() const { return false; }
  // Milliseconds left of the mode's time limit, -1 without one.
  virtual int32_t TimeLeft() const { return -1; }

  PlayerRecord* FindRecord(int32_t playerNumber) const;
  bool IsPlayerFinished(int32_t playerNumber) const;
  // Every record finished, out or dropped.
  bool AllRecordsDone() const;
  // Every local human's record finished or out.
  bool AllLocalRecordsDone() const;
  // Online: some record belongs to another than a local human, and every
  // such record is dropped.
  bool AllRemoteRecordsDone() const;
  // Sorts and gives positions (competition ranking, 1, 2, 2, 4) and visual
  // positions (1..n). Whatever the records' comparator answers, the order
  // is strict: a before b only when a is ahead of b and b not ahead of a,
  // else slot order.
  void RankRecords();
  // The records from first to last after the last ranking.
  const std::vector<PlayerRecord*>& Ranking() const { return ranking_; }

  struct SplitSeconds {
    int32_t seconds;
    int32_t hundredths;  // never negative
  };
  // seconds x 100 rounded to the nearest integer, halves to even.
  static SplitSeconds SplitTime(float seconds);
  // A phrase of the current language ("NO_TEXT" without phrases).
  static std::u16string_view Phrase(int32_t number);

  const RulesEnvironment& Environment() const { return env_; }
  RaceData& Race() const { return *env_.race; }
  bool Online() const;
  // The participant of a player number in the current race session.
  RulesParticipant* Participant(int32_t playerNumber) const;
  int32_t RecordCount() const { return int32_t(records_.size()); }
  PlayerRecord& Record(int32_t index) const { return *records_[size_t(index)]; }
  uint32_t NextRandom();
  // Posted messages wait for the end of the frame; sent ones arrive at once.
  void Post(int32_t id, int32_t argument, int32_t player, MessageData data = {});
  void Send(int32_t id, int32_t argument, int32_t player, MessageData data = {});

  int32_t laps = 0;
  int32_t variant = 0;
  int32_t started = 0;
  int32_t hudHidden = 0;
  int32_t savedHudHidden = 0;
  int32_t raceTime = 0;

 protected:
  // The wreck (6028) and out (6029) notices on every HUD.
  void ShowOutNotice(int32_t playerNumber, int32_t ownPhrase, int32_t othersPhrase);

 private:
  static void OnMessage(const Message& message, void* user);
  void Listen();
  void StopListening();

  RulesEnvironment env_;
  std::vector<std::unique_ptr<PlayerRecord>> records_;
  std::vector<PlayerRecord*> ranking_;
  MessageReceiver* receiver_ = nullptr;
  bool listening_ = false;
};

// The rules of the race being loaded or run; null outside a race.
inline GameRules* currentRules = nullptr;

// Makes the rules of the race data's rules kind the current rules (deleting
// any before it); kinds without rules of their own are judged as races.
GameRules* CreateRules(int32_t variant, const RulesEnvironment& environment);
void DeleteRules();

}  // namespace vv
