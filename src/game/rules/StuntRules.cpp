/*
 * Runs the turn and round flow of a stunt event. Messages set Round, Turn and CurrentPlayer;
 * MarkStarted opens an attempt, and Update then checks time-outs, passes the frame's contacts to
 * the current kind's judging and empties them. BeginRoundEnd arms a timed result display. When it
 * runs out, Update marks finished records, lets the simulated opponents draw and either shows the
 * result or finishes the event, after which EndTurn posts the messages that start the next
 * attempt. Random draws follow from SeedBase, which has to be set before SeedRound or
 * DrawDartsTargets runs.
 */
#include "game/rules/StuntRules.h"

#include <chrono>
#include <cmath>
#include <cstddef>

#include "car/PeerSender.h"
#include "core/MersenneTwister.h"
#include "core/PropertyDb.h"
#include "game/GameHighScores.h"
#include "game/GameNetworkSession.h"
#include "game/GameSound.h"
#include "game/flow/RaceData.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/RulesSession.h"
#include "game/rules/ReplicatedStuntScores.h"
#include "game/rules/RulesSettings.h"
#include "game/rules/StuntAiScores.h"
#include "game/rules/StuntText.h"
#include "world/TrackGeometry.h"

namespace vv {

int32_t StuntArena(int32_t kind) { return kind >= STUNT_CURLING && kind <= STUNT_TOLLWICK ? 1 : 2; }

// Darts has one round more than dartsTargets has entries; GetRoundValue answers that sixth round
// with 25. Tollwick's five rounds fill the five cards of a hand.
int32_t StuntRoundsPerPlayer(int32_t kind) {
  switch (kind) {
    case STUNT_DARTS: return 6;
    case STUNT_TOLLWICK:
    case STUNT_BOWLING:
    case STUNT_BASKETBALL: return 5;
    case STUNT_SOCCER: return 4;
    case STUNT_SKIJUMP: return 2;
    default: return 3;
  }
}

namespace {

// The type word carries the size in bytes, hence 4 * n: an array of three elements is described as
// 12 bytes.
constexpr uint32_t IntArray(uint32_t n) { return MakePropertyTypeWord(PROPTYPE_INT, 4 * n, PROP_ARRAY); }
constexpr uint32_t FloatArray(uint32_t n) { return MakePropertyTypeWord(PROPTYPE_FLOAT, 4 * n, PROP_ARRAY); }

// Maps a table onto a block only long enough to copy the database's values
// into it: later changes to the table do not reach the block.
void CopyTable(const char* path, const PropertyMapping* mappings, void* block) {
  PropertyDb* root = GetPropertyDb();
  // Without a database the block keeps the defaults from its member initialisers.
  if (!root) return;
  root->AddMappedTable(path, mappings, TABLE_PERSISTENT, block);
  root->DeleteTableAt(path);
}

void CopyStuntSettings(StuntSettings& settings) {
  using S = StuntSettings;
  // The offsets are bytes from the start of the struct passed as the block, so an entry must name
  // a member of that same struct with the matching type and element count. The entry with the null
  // name ends the list.
  static const PropertyMapping kMappings[] = {
      {"RoundEndDelay", kRulesInt, offsetof(S, RoundEndDelay)},
      {"RoundEndSkipTime", kRulesInt, offsetof(S, RoundEndSkipTime)},
      {"RoundMaxTime", kRulesInt, offsetof(S, RoundMaxTime)},
      {"RoundDisplayTime", kRulesInt, offsetof(S, RoundDisplayTime)},
      {"CurlingMaxPoints", kRulesInt, offsetof(S, CurlingMaxPoints)},
      {"StoneSkippingBonus", IntArray(4), offsetof(S, StoneSkippingBonus)},
      {"StoneSkippingTime", IntArray(3), offsetof(S, StoneSkippingTime)},
      {"RingOfFireRingPoints", kRulesInt, offsetof(S, RingOfFireRingPoints)},
      {"RingOfFireBonusPoints", kRulesInt, offsetof(S, RingOfFireBonusPoints)},
      {"RingOfFireCooldownBonus", kRulesInt, offsetof(S, RingOfFireCooldownBonus)},
      {"ConveyerRestoreTime", kRulesFloat, offsetof(S, ConveyerRestoreTime)},
      {"ConveyerStrength", kRulesFloat, offsetof(S, ConveyerStrength)},
      {"ConveyerLiftStrength", kRulesFloat, offsetof(S, ConveyerLiftStrength)},
      {"BasketballDunkPts", IntArray(3), offsetof(S, BasketballDunkPts)},
      {"BasketballDunkVel", FloatArray(3), offsetof(S, BasketballDunkVel)},
      {"BaseballBatStrengthMul", kRulesFloat, offsetof(S, BaseballBatStrengthMul)},
      {"BaseballBatExpConst", kRulesFloat, offsetof(S, BaseballBatExpConst)},
      {"SoccerPoints", IntArray(5), offsetof(S, SoccerPoints)},
      {"SoccerExpConst", FloatArray(4), offsetof(S, SoccerExpConst)},
      {"SoccerMinDist", kRulesFloat, offsetof(S, SoccerMinDist)},
      {"SoccerMaxDist", kRulesFloat, offsetof(S, SoccerMaxDist)},
      {"GoalieAcceleration", kRulesFloat, offsetof(S, GoalieAcceleration)},
      {"GoalieMaxSpeed", kRulesFloat, offsetof(S, GoalieMaxSpeed)},
      {"GoalieReactDistance", kRulesFloat, offsetof(S, GoalieReactDistance)},
      {nullptr, 0, 0},
  };
  CopyTable("Settings.Stunt", kMappings, &settings);
}

void CopyGoalCameraDelays(GoalCameraDelays& delays) {
  using D = GoalCameraDelays;
  static const PropertyMapping kMappings[] = {
      {"darts", kRulesInt, offsetof(D, darts)},
      {"tollwick", kRulesInt, offsetof(D, tollwick)},
      {"highJump", kRulesInt, offsetof(D, highJump)},
      {"basketBall", kRulesInt, offsetof(D, basketBall)},
      {"soccer", kRulesInt, offsetof(D, soccer)},
      {"bowling", kRulesInt, offsetof(D, bowling)},
      {"fieldGoal", kRulesInt, offsetof(D, fieldGoal)},
      {nullptr, 0, 0},
  };
  CopyTable("Data.Camera.GoalCameraDelay", kMappings, &delays);
}

}  // namespace

StuntRules::StuntRules(const RulesEnvironment& environment)
    : GameRules(environment),
      aiScores(std::make_unique<StuntAiScores>(environment.random ? *environment.random : MersenneTwister::Program())) {
  // Kind() reads the race from the environment, which the base constructor has already received.
  // Without the arena's file only the arena number is filled in and the target lists stay as
  // default-constructed.
  if (environment.readStuntArena) targets = BuildStuntTargets(Kind(), LoadStuntDummies(Kind()));
  else targets.arena = StuntArena(Kind());
  CopyStuntSettings(settings);
  CopyGoalCameraDelays(goalCameraDelays);
  aiScores->Load();
}

StuntRules::~StuntRules() {
  // The hook is global and may by now belong to another rules object, so it is removed only while
  // this one is its registered user. Leaving it set would let the next prop call into a destroyed
  // object.
  if (objectCreatedHookUser == this) SetObjectCreatedHook(nullptr, nullptr);
}

std::unique_ptr<PlayerRecord> StuntRules::MakePlayerRecord(int32_t index) {
  return std::make_unique<StuntPlayerRecord>(*this, index);
}

int32_t StuntRules::Kind() const { return Environment().race ? Race().stuntType : 0; }

StuntPlayerRecord* StuntRules::StuntRecord(int32_t playerNumber) const {
  // The unchecked cast holds because MakePlayerRecord creates StuntPlayerRecord objects for these
  // rules. Player numbers start at 1.
  return static_cast<StuntPlayerRecord*>(FindRecord(playerNumber));
}

bool StuntRules::ReplayPlayback() const { return currentRulesSession && currentRulesSession->ReplayPlaying(); }

uint32_t StuntRules::NewSeedBase() {
  const RulesEnvironment& env = Environment();
  if (env.stuntSeed) return env.stuntSeed();
  if (Online() && env.network) return env.network->NextRandom();
  // Offline without a race seed: the events differ from one play to the
  // next, as they should.
  return uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

void StuntRules::Begin(int32_t participantCount, int32_t lapCount) {
  // The simulated opponents are counted first because the base class must make records for them
  // too. They take the last numbers: with 2 participants and 3 simulated, records 1 and 2 are
  // human and 3 to 5 simulated. GetNextPlayer and PlaySimulatedRound rely on this split.
  SimulatedCount = Environment().race ? Race().CountPlayersOfType(PLAYERTYPE_SIMULATED) : 0;
  GameRules::Begin(participantCount + SimulatedCount, lapCount);
  SeedBase = NewSeedBase();
  RoundsPerPlayer = StuntRoundsPerPlayer(Kind());
  // The targets are drawn from SeedBase, so this has to follow its assignment.
  if (Kind() == STUNT_DARTS) DrawDartsTargets();
  // The track loaded after this hands every prop it makes to the rules.
  SetObjectCreatedHook(
      [](const std::string& name, DynamicObject& object, void* user) {
        // A lambda without captures converts to a plain function pointer, so the rules object
        // travels through the user argument instead.
        static_cast<StuntRules*>(user)->RegisterStuntProp(name, object);
      },
      this);
  // The single-focus session of online and party events comes with them.
}

void StuntRules::MarkStarted() {
  // Until this flag is set, Update returns early and discards contacts, except during a tutorial.
  started = 1;
  AttemptActive = 1;
  NextPlayerWatch = 0;
}

// Moves on to the next round: Round is raised first, so HasMoreRounds and Current() lookups from
// here on refer to the new round. The props are only flagged here; the next Update prepares them.
void StuntRules::UpdateRecords() {
  ++Round;
  Turn = 1;
  RankRecords();
  PropsNeedReset = 1;
  conveyorTime = 0;
  cardAnimation = cardAnimationStart = 0;
  GoalCameraPending = 0;
  GameRules::UpdateRecords();
  AttemptActive = RoundEndArmed = SkipPromptShown = 0;
}

// Round, Turn and CurrentPlayer are not set in this body; the kRaceStart message puts them back to
// 1. A new seed base is taken, so the darts targets must be drawn again after it.
void StuntRules::Reset() {
  started = 0;
  RoundEndTime = SkipAllowedFrom = kNone;
  GoalCameraPending = 0;
  GameRules::Reset();
  aiScores->Reset();
  AttemptActive = NextPlayerWatch = RoundEndArmed = SkipPromptShown = 0;
  for (auto& results : lastSimulated) results[0] = results[1] = results[2] = 0.0f;
  SeedBase = NewSeedBase();
  if (Kind() == STUNT_DARTS) DrawDartsTargets();
}

// The stunt state is changed before the base class handles the same message, so the base class
// already sees the new round, turn and player.
void StuntRules::HandleMessage(const Message& message) {
  switch (message.id) {
    case msg::kRaceStart:
      Round = 1;
      Turn = 1;
      PropsNeedReset = 1;
      AttemptActive = 0;
      CurrentPlayer = 1;
      break;
    case msg::kTurnRestart:
      PropsNeedReset = 1;
      AttemptActive = 0;
      NextPlayerWatch = 0;
      break;
    case msg::kSamePlayerAgain:
      // The flags must be cleared so that the next ball of the same frame is not taken for an
      // attempt that is already over.
      if (StuntPlayerRecord* record = CurrentRecord()) record->ClearRoundFlags();
      ++Turn;
      AttemptActive = 0;
      break;
    case msg::kNextPlayer:
      Turn = 1;
      CurrentPlayer = message.argument;
      break;
    case msg::kWatchNextPlayer:
      NextPlayerWatch = 1;
      break;
    case msg::kStuntScores:
      CreateReplicatedScores(*this);
      break;
    case msg::kRaceLoaded:
      PrepareStuntFlight();
      SetupPropRecording();
      break;
    default:
      break;
  }
  GameRules::HandleMessage(message);
}

int32_t StuntRules::TimeLeft() const {
  // Returns -1 until the display time has passed. With the default settings 15000 ms still gives
  // -1, 20000 ms gives 10000, and beyond 30000 ms the result turns negative again.
  return raceTime > settings.RoundDisplayTime ? settings.RoundMaxTime - raceTime : -1;
}

void StuntRules::BeginRoundEnd(int32_t time) {
  if (Kind() == STUNT_TOLLWICK) {
    if (StuntPlayerRecord* record = CurrentRecord()) {
      // This has to be a copy, not a reference: sorting rearranges the rounds, and the new card is
      // then found again by its suit and value to learn which position 1..5 it has moved to.
      const StuntRound card = record->Current();
      SortHand(*record);
      int32_t position = 0;
      for (int32_t r = 1; r <= 5; ++r)
        if (record->rounds[r - 1].cardSuit == card.cardSuit && record->rounds[r - 1].cardValue == card.cardValue)
          position = r;
      if (position) QueueHandDisplay(*record, position);
    }
  }
  // With the defaults, an attempt that ends at 10000 ms shows its result until 14000 ms and can be
  // skipped from 11500 ms.
  RoundEndTime = time + settings.RoundEndDelay;
  SkipAllowedFrom = time + settings.RoundEndSkipTime;
  RoundEndArmed = 1;
}

void StuntRules::SkipRoundEnd() {
  // Moving the end to the last race time makes the next Update end the display through the normal
  // path, so ranking and clean-up still take place. Without a visible prompt the call does
  // nothing.
  if (!tutorialPlayback && SkipPromptShown) RoundEndTime = raceTime;
}

bool StuntRules::HasAnotherAttempt() const {
  if (Kind() != STUNT_BOWLING) return false;
  const StuntPlayerRecord* record = CurrentRecord();
  int32_t flags[10];
  // Asks about the ball after the current one. Turn is raised only by kSamePlayerAgain, so the
  // answer refers to the same ball throughout the result display; calling this after that message
  // asks about one ball further on.
  return record && PinsForNextBall(Round, flags, *record, Turn + 1) > 0;
}

bool StuntRules::IsAttemptOver() const {
  const StuntPlayerRecord* record = CurrentRecord();
  if (!record) return false;
  const StuntRound& round = record->Current();
  return round.RoundFinished || round.RoundVoid;
}

// A next player of 1 means the current one is the last human in the order, so the round ends with
// this attempt.
bool StuntRules::IsRoundComplete() const { return GetNextPlayer() == 1 && !HasAnotherAttempt() && IsAttemptOver(); }

int32_t StuntRules::GetNextPlayer() const {
  const int32_t next = CurrentPlayer + 1;
  // Simulated opponents take no turns, so the order wraps before them. With 5 records of which 3
  // are simulated, player 1 is followed by 2, and 2 by 1.
  return next > RecordCount() || next > RecordCount() - SimulatedCount ? 1 : next;
}

// Returns who makes the next attempt, which differs from the CurrentPlayer member unless a further
// ball is due or there is a single human.
int32_t StuntRules::GetCurrentPlayer() const { return HasAnotherAttempt() ? CurrentPlayer : GetNextPlayer(); }

int32_t StuntRules::GetRoundValue(int32_t round) const {
  return round >= 1 && round <= 5 ? dartsTargets[round - 1] : 25;
}

void StuntRules::Update(int32_t t) {
  // Done ahead of the start check, so the props are in place while the attempt is still waiting to
  // start.
  if (PropsNeedReset) PreparePropsForAttempt();
  if (Online() && currentRulesSession) {
    // Applies before the start, when at most one active participant is left, and is sent once.
    // Argument 0 is used before the event's very first attempt, argument 1 later on and then only
    // where the current participant is simulated locally.
    if (!started && t < 0 && currentRulesSession->CountActiveParticipants() <= 1 && !OnlineNoticeSent) {
      RulesParticipant* current = Participant(CurrentPlayer);
      if (Round == 1 && Turn == 1 && CurrentPlayer == 1) {
        Post(msg::kOnlineNotice, 0, Message::kCurrentPlayer);
        OnlineNoticeSent = 1;
      } else if (current && current->LocallySimulated()) {
        Post(msg::kOnlineNotice, 1, Message::kCurrentPlayer);
        OnlineNoticeSent = 1;
      }
    }
    RulesParticipant* current = Participant(CurrentPlayer);
    if (current && current->IsDisconnected() && AttemptActive) {
      if (StuntPlayerRecord* record = CurrentRecord()) AbandonAttempt(*record);
    }
    // When another ball is due, the next participant is the current one, so that one's
    // disconnection is what counts here.
    RulesParticipant* next = Participant(HasAnotherAttempt() ? CurrentPlayer : GetNextPlayer());
    if (next && next->IsDisconnected() && NextPlayerWatch) {
      Post(msg::kNextPlayerLeft, 0, Message::kCurrentPlayer);
      NextPlayerWatch = 0;
    }
  }
  if (!started && !tutorialPlayback) {
    // Contacts gathered while no attempt runs are dropped; otherwise they would be judged as hits
    // of the next attempt.
    contacts.Clear();
    return;
  }
  raceTime = t;
  RulesParticipant* participant = Participant(CurrentPlayer);
  StuntPlayerRecord* record = CurrentRecord();
  if (!record) {
    contacts.Clear();
    return;
  }

  // Launch time-out: the driver was never launched.
  if (!record->Current().RoundVoid && participant && !participant->DriverOut() && t >= settings.RoundMaxTime) {
    Post(msg::kLaunchTimeOut, CurrentPlayer, Message::kCurrentPlayer, MessageData::Int(t));
    Post(msg::kNormalSpeed, CurrentPlayer, Message::kCurrentPlayer);
    participant->LockAndHold();
  }

  if (RoundEndArmed && t >= SkipAllowedFrom) {
    // The prompt is up from SkipAllowedFrom until one second before the end: with the defaults,
    // from 1500 to 3000 ms after the attempt. The flag is set in every mode, since SkipRoundEnd
    // depends on it, while the message goes out only in party mode.
    if (t < RoundEndTime - 1000 && !SkipPromptShown) {
      if (Environment().race && Race().preRace.Mode == GM_PARTY)
        Post(msg::kSkipPrompt, 0, Message::kCurrentPlayer);
      SkipPromptShown = 1;
    }
    if (t >= RoundEndTime - 1000) SkipPromptShown = 0;
  }

  // Nobody is left to look at the result, so the display ends in this same update.
  if (Online() && RoundEndArmed && AttemptActive && participant && participant->IsDisconnected()) RoundEndTime = t;

  // While no end is armed, RoundEndTime is kNone, 16777215 ms or more than four and a half hours,
  // so the race time stays below it in practice.
  if (t >= RoundEndTime) {
    SkipPromptShown = 0;
    const int32_t next = GetNextPlayer();
    bool showResult = true;
    if (!HasAnotherAttempt()) {
      if (!HasMoreRounds()) record->Finished = 1;
      if (next == 1) {
        // The opponents draw for the last round as well, before Finish ranks the records and
        // stores the final scores. The result is false after the last round, and the event then
        // ends without the menu and turn messages.
        if (PlaySimulatedRound()) {
          if (gameSound && gameSound->MusicOnButIdle()) Post(EVENT_MUSIC_PLAY_INGAME, 0, Message::kCurrentPlayer);
        } else {
          Finish(false);
          RecordHighScores();
          showResult = false;
        }
      }
    }
    if (showResult) {
      Post(msg::kOpenInGameMenu, 1, Message::kCurrentPlayer);
      Post(msg::kTurnOver, 0, Message::kCurrentPlayer);
    }
    RankRecords();
    // Clearing this stops judging at the next update until MarkStarted runs again. The times go
    // back to kNone so that the block above is not entered a second time.
    started = 0;
    RoundEndTime = kNone;
    RoundEndArmed = 0;
    roundEndFloat = 0.0f;
    SkipAllowedFrom = kNone;
    AttemptActive = 0;
    NextPlayerWatch = 0;
  }

  // The goal camera: the driver's camera lets go of him a while after the
  // decisive moment.
  const int32_t kind = Kind();
  // The value -1 switches the timer off for the other kinds.
  const int32_t delay = kind == STUNT_BOWLING      ? goalCameraDelays.bowling
                        : kind == STUNT_BASKETBALL ? goalCameraDelays.basketBall
                        : kind == STUNT_SOCCER     ? goalCameraDelays.soccer
                                                   : -1;
  if (delay >= 0) {
    if (!GoalCameraPending) {
      // While nothing is pending the start time follows the clock, so it freezes at the frame in
      // which the decisive moment sets the flag. With a bowling delay of 500 ms and a pin falling
      // at 10000 ms, the flight is ended in the first frame after 10500 ms.
      goalCameraStart = t;
    } else if (t > goalCameraStart + delay) {
      if (participant) participant->SetFlightOver(true);
      GoalCameraPending = 0;
    }
  }

  // Judging stops once the round is finished, so late contacts cannot change its result.
  if (!record->Current().RoundFinished) {
    switch (kind) {
      case STUNT_CURLING: ScoreStones(participant); break;
      case STUNT_BREAKDOWN: PushOnConveyor(t); break;
      case STUNT_TOLLWICK: AnimateCards(t); break;
      case STUNT_SKIJUMP:
        // One contact with a non-zero surface is enough, and the mark stays set for the following
        // frames.
        for (const CarContact& contact : contacts)
          if (contact.surface != 0) record->TargetHit = 1;
        break;
      case STUNT_BOWLING: JudgePinProps(); break;
      case STUNT_BASKETBALL: AnimateBaskets(t); break;
      case STUNT_BASEBALL: JudgeBatHit(); break;
      default: break;
    }
  }
  // Each frame's contacts are judged once; keeping them would count the same touch again in the
  // next frame.
  contacts.Clear();
}

void StuntRules::JudgePins(const float pinUpright[10]) {
  StuntPlayerRecord* record = CurrentRecord();
  StuntRound* frame = record ? record->RoundAt(Round) : nullptr;
  // Turn is used as an index into three balls, hence the range check along with the test for a
  // frame that is already finished.
  if (!frame || frame->RoundFinished || Turn < 1 || Turn > 3) return;
  frame->currentBall = Turn;
  int32_t* down = frame->pinsDown[Turn - 1];
  for (int k = 0; k < 10; ++k) {
    // For a unit axis, 0.707 is the cosine of about 45 degrees, so a pin tilted further than that
    // counts as down. A pin once marked down for this ball is skipped, so it stays down even if it
    // rocks upright again.
    if (down[k] || pinUpright[k] >= 0.707f) continue;
    down[k] = 1;
    // The mark is worked out anew after each fallen pin, so a strike (10) or spare (11) is
    // announced with the pin that completes it, not at the end of the ball.
    const int32_t mark = BowlingMarks(*record, Round).m[Turn - 1];
    if (mark == 10 || mark == 11) {
      record->ShowMessage(1.0f, stunt_text::Phrase(mark == 10 ? 2077 : 2078));
      Post(msg::kCrowdStrong, 0, Message::kCurrentPlayer);
      frame->ballThrown[Turn - 1] = 1;
    }
    GoalCameraPending = 1;
  }
}

void StuntRules::EndTurn() {
  // Both answers are taken before any message is posted, because handling kSamePlayerAgain and
  // kNextPlayer changes the Turn and CurrentPlayer they are derived from.
  const bool again = HasAnotherAttempt();
  const int32_t next = again ? CurrentPlayer : GetNextPlayer();
  // Online, the machine of the participant whose turn ends tells the peers.
  if (RulesParticipant* current = Participant(CurrentPlayer);
      Online() && current && current->PlayerType() == PLAYERTYPE_LOCAL) {
    if (PeerSender* peers = PeerSender::Instance()) {
      // A whole record: its type and an empty payload's length.
      const uint8_t turnOver[2] = {kTurnOverPeerMessage, 0};
      peers->SendToAll(turnOver, sizeof turnOver);
    }
  }
  bool posted = false;
  if (again) {
    Post(msg::kSamePlayerAgain, 0, Message::kCurrentPlayer);
    posted = true;
  } else if (next == 1 && HasMoreRounds()) {
    Post(msg::kRoundStop, 0, Message::kCurrentPlayer);
    posted = true;
  }
  // With two humans, the end of player 1's turn posts kNextPlayer with 2; the end of player 2's
  // posts kRoundStop and then kNextPlayer with 1. A lone player has next equal to CurrentPlayer,
  // so only kRoundStop is posted. If neither applies there is nothing left to play, and the
  // restart messages are not sent.
  if (next != CurrentPlayer && !IsPlayerFinished(next)) {
    Post(msg::kNextPlayer, next, Message::kCurrentPlayer);
  } else if (!posted) {
    return;
  }
  Post(msg::kTurnRestart, 0, Message::kCurrentPlayer);
  Post(msg::kSessionRestart, 0, Message::kCurrentPlayer);
}

bool StuntRules::PlaySimulatedRound() {
  // Round is not advanced here, so this tells whether a further round follows the one being drawn.
  // Update uses the returned value to choose between going on and finishing.
  const bool more = HasMoreRounds();
  for (int32_t number = RecordCount() - SimulatedCount + 1; number <= RecordCount(); ++number) {
    StuntPlayerRecord* record = StuntRecord(number);
    if (!record) continue;
    aiScores->DrawRoundResult(*record, number);
    if (!more) record->Finished = 1;
  }
  return more;
}

void StuntRules::Finish(bool forceFinished) {
  started = 0;
  RankRecords();
  GameRules::Finish(forceFinished);
  if (!Environment().race) return;
  // The score table counts from 0 and the player numbers from 1. Records beyond the table's size
  // are left out.
  for (int32_t i = 0; i < RecordCount() && i < kMaxRacePlayers; ++i)
    Race().postRace.StuntFinalScore[i] = FinalStuntScore(*StuntRecord(i + 1));
}

uint32_t StuntRules::SeedRound() {
  // During a replay RoundSeed is left as it stands, so the generator repeats the sequence
  // belonging to that seed.
  if (!ReplayPlayback()) {
    const int32_t kind = Kind();
    if (kind == STUNT_TOLLWICK || kind == STUNT_SOCCER) {
      const double s = CurrentPlayer % 2 == 0 ? 1.0 : -1.0;
      // Odd players count down and even ones up from 1000, which keeps the value positive for the
      // remainder. Player 1 in round 1 gives 1000 - 4 = 996, player 2 gives 1000 + 7 = 1007; in
      // Tollwick these add 1 and 2 to SeedBase, in soccer 0 and 3. Over a player's five Tollwick
      // or four soccer rounds each offset comes up once, in an order that depends on the player.
      const int64_t v = std::llround(s * double(Round + 3 * CurrentPlayer) + 1000.0);
      RoundSeed = kind == STUNT_TOLLWICK ? SeedBase + uint32_t(v % 5) : SeedBase + uint32_t(v & 3);
    } else {
      // The player is not part of this seed, so all participants of a round get the same one.
      RoundSeed = SeedBase + uint32_t(Round);
    }
  }
  MersenneTwister* random = Environment().random ? Environment().random : &MersenneTwister::Program();
  // This reseeds a shared generator, not a private one: whatever draws from it afterwards
  // continues from this seed.
  random->Seed(RoundSeed);
  return RoundSeed;
}

void StuntRules::DrawDartsTargets() {
  SeedRound();
  // The remainder is 0..19, so the targets are 1..20; a draw of 47 gives 7 + 1 = 8. Numbers may
  // repeat between rounds.
  for (int32_t& target : dartsTargets) target = int32_t(NextRandom() % 20u) + 1;
}

void StuntRules::RecordHighScores() {
  const RulesEnvironment& env = Environment();
  if (!env.race) return;
  const int32_t kind = Kind();
  for (int32_t number = 1; number <= RecordCount(); ++number) {
    StuntPlayerRecord* record = StuntRecord(number);
    // Opponents' drawn results do not enter the table, and below, participants simulated on
    // another machine are left out as well.
    if (number <= kMaxRacePlayers && Race().playerInfo[number - 1].Type == PLAYERTYPE_SIMULATED) continue;
    RulesParticipant* participant = Participant(number);
    if (!record || !participant || !participant->LocallySimulated()) continue;
    const float score = FinalStuntScore(*record);
    // Only stone skipping breaks ties, by the number of skips in the current round; the other
    // kinds pass 0.
    const int32_t tie = kind == STUNT_STONESKIPPING ? record->Current().skipCount : 0;
    const int32_t rank =
        env.highScores ? env.highScores->InsertStuntScore(score, tie, kind, participant->CarIdentity(),
                                                          participant->WideName())
                       : -1;
    // A result that did not make the table, or has no table to enter, is not compared with the
    // personal best either.
    if (rank < 0) continue;
    const RulesParticipant::StuntBest best = participant->BestStuntResult();
    bool better;
    if (kind == STUNT_FIELDGOAL)
      better = score > 0.0f && (best.rank < 0 || score < best.score);
    else
      better = best.rank < 0 || score > best.score ||
               (kind == STUNT_STONESKIPPING && score == best.score && tie > best.tie);
    // A zero time is no result: it never becomes the best, even the first.
    if (better) participant->SetBestStuntResult({rank, score, tie});
    // Ranks count from 0, the announced place from 1.
    Post(msg::kHighScorePlace, number, Message::kCurrentPlayer, MessageData::Int(rank + 1));
  }
}

void StuntRules::PostCrowd(float value, float low, float high) {
  const int32_t id =
      value <= low ? msg::kCrowdPoor : value >= high ? msg::kCrowdStrong : msg::kCrowdGood;
  Post(id, 0, Message::kCurrentPlayer);
}

void StuntRules::PostCrowdReaction() {
  const StuntPlayerRecord* record = CurrentRecord();
  if (!record) return;
  const StuntRound& round = record->Current();
  // Used for the kinds where an attempt simply hits or misses: a miss gets the poor reaction, and
  // a hit posts nothing from here.
  const auto poorWhen = [&](bool poor) {
    if (poor) Post(msg::kCrowdPoor, 0, Message::kCurrentPlayer);
  };
  switch (Kind()) {
    case STUNT_CURLING: PostCrowd(float(round.IntScore), 15.0f, 60.0f); break;
    // Heights are metres above the bar's foot, as judged and as the
    // opponents' table draws them: a thrown driver clears up to about 8 m,
    // so 3 m or less is a poor jump and 7 m or more a strong one.
    case STUNT_HIGHJUMP: PostCrowd(round.FloatScore, 3.0f, 7.0f); break;
    case STUNT_STONESKIPPING: poorWhen(round.FloatScore == 0.0f); break;
    case STUNT_RINGOFFIRE: poorWhen(round.ringPassed[0] == 0); break;
    case STUNT_DARTS: PostCrowd(float(round.IntScore), 0.0f, 1000.0f); break;
    case STUNT_TOLLWICK: poorWhen(round.cardValue == 0); break;
    case STUNT_SKIJUMP: PostCrowd(round.FloatScore, 150.0f, 250.0f); break;
    case STUNT_FIELDGOAL: PostCrowd(round.FloatScore, 50.0f, 150.0f); break;
    case STUNT_BOWLING: {
      // This has to run before kSamePlayerAgain raises Turn, or the pins of the wrong ball are
      // counted. Later balls usually meet fewer pins, so their limits are lower: 4 pins are strong
      // on a second ball but merely good on the first.
      const int32_t ball = Turn;
      const float pins = float(PinsDown(Round, ball, *record));
      if (ball == 1)
        PostCrowd(pins, 2.0f, 8.0f);
      else
        PostCrowd(pins, 0.0f, 4.0f);
      break;
    }
    case STUNT_BASKETBALL: poorWhen(round.basket == 0); break;
    case STUNT_BASEBALL: PostCrowd(round.FloatScore, 40.0f, 150.0f); break;
    case STUNT_SOCCER: poorWhen(round.IntScore == 0); break;
    default: break;  // Bullseye and Breakdown have no reaction of their own
  }
}

}  // namespace vv
