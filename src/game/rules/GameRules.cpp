/*
 * Runs what the race modes have in common: it receives messages from the network session's
 * receiver or the program's queue, hands race events to the record of the player concerned, and
 * turns the records into places and a post-race block. Begin has to build the records first; a
 * race start message with argument 0 then resets them, and the countdown message marks the race as
 * started. Finish copies the positions as they stand, so RankRecords must have run before it. The
 * two notice guards are file globals, shared by successive rules objects.
 */
#include "game/rules/GameRules.h"

#include <cmath>

#include "app/PhraseTable.h"
#include "car/Car.h"
#include "car/TrackServices.h"
#include "core/MersenneTwister.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/MessageReceiver.h"
#include "game/GameHud.h"
#include "game/GameNetworkSession.h"
#include "game/flow/RaceData.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/RankOrder.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/RulesSession.h"

namespace vv {

namespace {

// The wreck and out notices are sent once more through the queue (online,
// that is how they reach the game's own listeners); the guard lets the
// nested delivery through once.
bool g_wreckGuard = false;
bool g_outGuard = false;

constexpr uint32_t kRulesMask = EVENTTYPE_GAMEFLOW | EVENTTYPE_RACE | EVENTTYPE_MISC | EVENTTYPE_RACE_EVENTS;

}  // namespace

std::u16string_view GameRules::Phrase(int32_t number) {
  const PhraseTable* phrases = PhraseTable::Instance();
  return phrases ? phrases->Get(number) : PhraseTable::kNoText;
}

GameRules::GameRules(const RulesEnvironment& environment) : env_(environment) {
  // The guards outlive a rules object. One left raised would swallow the first wreck or out notice
  // of the next race.
  g_wreckGuard = false;
  g_outGuard = false;
  Listen();
}

GameRules::~GameRules() { StopListening(); }

// Online races other than stunt events prefer the network session's receiver and add network
// events to the mask. Without a receiver the queue is used, and there only an online stunt event
// asks for network events.
void GameRules::Listen() {
  const bool stunt = env_.race && env_.race->rulesKind == GR_STUNT;
  if (Online() && !stunt && env_.network) receiver_ = env_.network->Receiver();
  if (receiver_) {
    receiver_->AddListener(&OnMessage, kRulesMask | EVENTTYPE_NETWORK, this);
  } else if (env_.queue) {
    env_.queue->AddListener(&OnMessage, kRulesMask | (Online() && stunt ? uint32_t(EVENTTYPE_NETWORK) : 0u), this);
  }
  listening_ = true;
}

// Leaves the source that Listen chose, which receiver_ still records. The flag makes a second call
// do nothing.
void GameRules::StopListening() {
  if (!listening_) return;
  if (receiver_)
    receiver_->RemoveListener(&OnMessage);
  else if (env_.queue)
    env_.queue->RemoveListener(&OnMessage);
  listening_ = false;
}

void GameRules::OnMessage(const Message& message, void* user) {
  static_cast<GameRules*>(user)->HandleMessage(message);
}

bool GameRules::Online() const { return env_.race && env_.race->preRace.Mode == GM_ONLINE_MULTIPLAYER; }

RulesParticipant* GameRules::Participant(int32_t playerNumber) const {
  return currentRulesSession ? currentRulesSession->FindParticipant(playerNumber) : nullptr;
}

// Each draw moves the generator on, so adding, dropping or reordering a call changes what later
// callers get.
uint32_t GameRules::NextRandom() {
  return env_.random ? env_.random->Next() : MersenneTwister::Program().Next();
}

namespace {

Message RaceMessage(int32_t id, int32_t argument, int32_t player, MessageData data) {
  Message message;
  message.id = id;
  message.argument = argument;
  message.player = player;
  message.data = data;
  // The category comes last, once the id is in place; HandleMessage tests it to decide whether a
  // record gets the message.
  message.SetCategory();
  return message;
}

// The water plane of the tracks that have one lies at world height 0.
constexpr float kWaterLevel = 0.0f;

// A car that went out lying in the water (the arena's pool) was drowned,
// and the player is told so rather than only that it is out.
bool CarInWater(RulesParticipant* participant) {
  // Without a car, a track or a water plane the answer is false, so on a dry track a car below
  // height 0 gets the ordinary out notice.
  Car* car = participant ? participant->GetCar() : nullptr;
  if (!car || !currentTrackServices || !currentTrackServices->HasWaterPlane()) return false;
  return car->Body().Position().y < kWaterLevel;
}

// Some record crossed the finish (or ended its event) as a finish, not as
// out or dropped.
bool AnyRecordFinished(const GameRules& rules) {
  for (int32_t i = 0; i < rules.RecordCount(); ++i)
    if (rules.Record(i).IsFinished()) return true;
  return false;
}

}  // namespace

void GameRules::Post(int32_t id, int32_t argument, int32_t player, MessageData data) {
  if (env_.queue) env_.queue->Post(RaceMessage(id, argument, player, data));
}

void GameRules::Send(int32_t id, int32_t argument, int32_t player, MessageData data) {
  if (env_.queue) env_.queue->Send(RaceMessage(id, argument, player, data));
}

void GameRules::HandleMessage(const Message& message) {
  // The argument is a player number, and its record handles the event before the switch below. An
  // event without a matching record still reaches the switch.
  if (message.category & EVENTTYPE_RACE_EVENTS)
    if (PlayerRecord* record = FindRecord(message.argument)) record->HandleMessage(message);
  switch (message.id) {
    case msg::kRaceStart:
      if (message.argument == 0) Reset();
      break;
    case msg::kCountdownStart:
      MarkStarted();
      break;
    case msg::kRoundStop:
      UpdateRecords();
      break;
    case EVENT_SCREENSHOT:
      // The earlier state is kept rather than assumed, so a HUD that was already hidden stays
      // hidden after the screenshot.
      savedHudHidden = hudHidden;
      hudHidden = 1;
      break;
    case EVENT_SCREENSHOT_DONE:
      hudHidden = savedHudHidden;
      break;
    case msg::kWrecked:
    case msg::kOut: {
      bool& guard = message.id == msg::kWrecked ? g_wreckGuard : g_outGuard;
      if (guard) {
        guard = false;
        break;
      }
      // Send delivers at once: if this object listens on the queue, HandleMessage is entered
      // again, finds the guard raised, lowers it and leaves. The outer call then shows the notice,
      // once. The nested call has already passed the record step above, so a record must tolerate
      // seeing the event twice.
      guard = true;
      if (env_.queue) env_.queue->Send(message);
      // A queue that did not bring it back (no listener of ours on it)
      // leaves the guard open for the next notice.
      guard = false;
      if (message.id == msg::kWrecked)
        ShowOutNotice(message.argument, 2120, 2119);
      else if (CarInWater(Participant(message.argument)))
        ShowOutNotice(message.argument, 2172, 2141);
      else
        ShowOutNotice(message.argument, 2140, 2139);
      break;
    }
    case EVENT_NETWORK_PEER_DEPARTED:
      // The argument here is a peer id, not a player number. The loop runs on after a match
      // because several slots may carry the same peer id, and each gets its own dropped message.
      for (int32_t i = 0; i < RecordCount() && i < kMaxRacePlayers; ++i)
        if (env_.race && env_.race->playerInfo[i].PeerId == message.argument)
          Send(msg::kDropped, i + 1, Message::kCurrentPlayer, message.data);
      break;
    default:
      break;
  }
}

// Everybody with a HUD is told: the player concerned gets ownPhrase without a name, the others get
// othersPhrase under that player's name, or under an empty one if the participant is not found.
void GameRules::ShowOutNotice(int32_t playerNumber, int32_t ownPhrase, int32_t othersPhrase) {
  RulesParticipant* out = Participant(playerNumber);
  for (int32_t number = 1; number <= RecordCount(); ++number) {
    RulesParticipant* participant = Participant(number);
    GameHud* hud = participant ? participant->Hud() : nullptr;
    if (!hud) continue;
    if (number == playerNumber) {
      hud->ShowCenterMessage(u"", Phrase(ownPhrase), 1, 1.0f);
      hud->Mark();
    } else {
      hud->ShowCenterMessage(out ? out->WideName() : std::u16string_view(), Phrase(othersPhrase), 0, 1.0f);
    }
  }
}

// The ranking holds bare pointers into the records, so both lists are emptied and refilled
// together. Until the first ranking the order and the positions follow the slots.
void GameRules::Begin(int32_t participantCount, int32_t lapCount) {
  records_.clear();
  ranking_.clear();
  laps = lapCount;
  started = 0;
  for (int32_t i = 0; i < participantCount; ++i) {
    records_.push_back(MakePlayerRecord(i));
    records_.back()->position = i + 1;
    ranking_.push_back(records_.back().get());
  }
}

void GameRules::UpdateRecords() {
  for (auto& record : records_) record->UpdateRecord();
}

void GameRules::Reset() {
  for (auto& record : records_) record->Reset();
  raceTime = 0;
  g_wreckGuard = false;
  g_outGuard = false;
}

// Player numbers count from 1 and record indices from 0. An unknown number gives null.
PlayerRecord* GameRules::FindRecord(int32_t playerNumber) const {
  for (const auto& record : records_)
    if (record->index + 1 == playerNumber) return record.get();
  return nullptr;
}

bool GameRules::IsPlayerFinished(int32_t playerNumber) const {
  const PlayerRecord* record = FindRecord(playerNumber);
  return record && record->IsFinished();
}

bool GameRules::AllRecordsDone() const {
  for (const auto& record : records_)
    if (!record->IsFinished() && !record->IsOut() && !record->IsDropped()) return false;
  return true;
}

// Being dropped does not count as done here, unlike in AllRecordsDone. With no local human the
// answer is true.
bool GameRules::AllLocalRecordsDone() const {
  for (const auto& record : records_)
    if (record->IsLocalHuman() && !record->IsFinished() && !record->IsOut()) return false;
  return true;
}

// An online race without remote records answers false, so it is not mistaken for one that
// everybody left.
bool GameRules::AllRemoteRecordsDone() const {
  if (!Online()) return false;
  bool any = false;
  for (const auto& record : records_) {
    if (record->IsLocalHuman()) continue;
    any = true;
    if (!record->IsDropped()) return false;
  }
  return any;
}

void GameRules::RankRecords() {
  ranking_.clear();
  for (const auto& record : records_) ranking_.push_back(record.get());
  const auto strictlyAhead = [](const PlayerRecord* a, const PlayerRecord* b) {
    // Two records that each claim to be ahead, or neither, fall through to slot order, which keeps
    // the comparison consistent for the sort.
    return a->IsAhead(*b) && !b->IsAhead(*a);
  };
  StableOrder(ranking_, [&](const PlayerRecord* a, const PlayerRecord* b) {
    if (strictlyAhead(a, b)) return true;
    if (strictlyAhead(b, a)) return false;
    return a->index < b->index;
  });
  for (size_t k = 0; k < ranking_.size(); ++k) {
    PlayerRecord& record = *ranking_[k];
    record.visualPosition = int32_t(k) + 1;
    // A tie takes over the position before it, while the next record behind goes back to its own
    // place: after 1, 2, 2 the fourth has k = 3 and gets 4.
    if (k == 0 || ranking_[k - 1]->IsAhead(record))
      record.position = int32_t(k) + 1;
    else
      record.position = ranking_[k - 1]->position;
  }
}

GameRules::SplitSeconds GameRules::SplitTime(float seconds) {
  // The default rounding mode rounds halves to even.
  const long long n = std::llrint(double(seconds) * 100.0);
  return {int32_t(n / 100), int32_t(std::llabs(n % 100))};
}

void GameRules::Finish(bool forceFinished) {
  started = 0;
  if (!env_.race) return;
  PostRace& post = env_.race->postRace;
  // Clears the last race's results, so an award nobody scores for keeps its default. Without race
  // data the function has already returned and no race over message is posted.
  post = PostRace{};
  // Online, a race whose other machines all left counts only when somebody
  // had finished it: the one left was racing nobody, so it did not win.
  if (Online()) {
    const bool othersLeft = AllRemoteRecordsDone();
    const bool done = AllRecordsDone() || othersLeft;
    post.Result = done && (!othersLeft || AnyRecordFinished(*this)) ? RESULT_FINISHED : RESULT_ABORTED;
  } else {
    // forceFinished has a say only offline.
    post.Result = AllLocalRecordsDone() || forceFinished ? RESULT_FINISHED : RESULT_ABORTED;
  }

  uint32_t bestWreck = 0, bestBlast = 0;
  float bestDare = 0.0f;
  for (int32_t i = 0; i < RecordCount() && i < kMaxRacePlayers; ++i) {
    // Relies on slot i holding the record with index i, since the result of the search is used
    // unchecked.
    PlayerRecord& record = *FindRecord(i + 1);
    post.PlayerPosition[i] = record.position;
    post.PlayerVisualPosition[i] = record.visualPosition;
    post.RacePoints[i] = record.CupPoints();
    const int32_t finish = record.FinishTime();
    post.FinishTime[i] = finish == kUnknownTime ? 0 : finish;

    // A wreck weighs as much as 0.25 damage: 2 wrecks and 0.5 damage give 50 + 50 = 100. Only a
    // higher score replaces the best, so a tie stays with the lower player number.
    const uint32_t wreckScore = uint32_t(25 * record.wrecks) + uint32_t(std::lround(100.0f * record.damageDealt));
    if (wreckScore > bestWreck) {
      bestWreck = wreckScore;
      post.BestWreckerId = i + 1;
    }
    // The count gets the top 12 bits of the score; 4096 shifted by 20 would overflow to 0. One
    // blast out equals 1024 power hits, and one power hit 1024 whammos. The cap also changes the
    // record itself.
    if (record.blastOuts > 4095) record.blastOuts = 4095;
    const uint32_t blastScore =
        (uint32_t(record.blastOuts) << 20) + uint32_t(record.powerHits) * 1024u + uint32_t(record.whammos);
    if (blastScore > bestBlast) {
      bestBlast = blastScore;
      post.BlastMasterId = i + 1;
    }
    if (const RulesParticipant* participant = record.GetParticipant()) {
      if (participant->DareDevilValue() > bestDare) {
        bestDare = participant->DareDevilValue();
        post.DareDevilId = i + 1;
      }
    }
  }
  Post(msg::kRaceOver, 0, Message::kCurrentPlayer);
}

}  // namespace vv
