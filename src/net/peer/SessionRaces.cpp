// The session's races: the race list of the replicated session and what
// is counted from it, the host's race start and the members' answer to it,
// the race end, and kicking a player directly or by the others' vote.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "core/FatalError.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/PropertyDb.h"
#include "game/GameMessages.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/PeerMessageDispatcher.h"
#include "net/peer/Session.h"
#include "net/replication/ReplicatedKickVote.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"
#include "net/transport/NetRecordCatalogue.h"
#include "script/ScriptHost.h"

namespace vv::net {

namespace {

// The stunt class of a level's "StuntType".
uint32_t StuntClass(int32_t stuntType) {
  // Types without a case of their own get 3, and so does the -1 that LevelStuntType gives for an
  // unknown level.
  switch (stuntType) {
    case 6: return 6;
    case 8:
    case 11:
    case 12: return 5;
    case 9: return 2;
    case 14: return 4;
    default: return 3;
  }
}

// The "StuntType" of the level script table Levels[stage]; -1 when the
// scripts do not run or name no such level.
int32_t LevelStuntType(int32_t stage) {
  lua_State* L = ScriptHostBindingState();
  if (!L) return -1;
  // The height is noted before anything is pushed, since the lookups leave one to three values
  // behind depending on how far they get.
  const int top = lua_gettop(L);
  int32_t type = -1;
  lua_getglobal(L, "Levels");
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, stage);
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "StuntType");
      if (lua_isnumber(L, -1)) type = int32_t(lua_tonumber(L, -1));
    }
  }
  // Restores the caller's stack on each path through the lookups.
  lua_settop(L, top);
  return type;
}

uint32_t TimeStampLow32() { return SessionIdRef::NewId(); }

// Rounds down: 1 of 3 gives 33 and 2 of 3 gives 66, so shares need not add up to 100. An empty
// list gives 0 instead of dividing by zero.
int32_t Percent(int32_t count, int32_t of) { return of > 0 ? count * 100 / of : 0; }

}  // namespace

// --- the race list ------------------------------------------------------

bool Session::AddRace(int32_t index) {
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = Replicated();
  if (!state) return false;
  // Index counts from 1, and 0 or less appends. With three races, index 1 inserts in front, 4
  // lands at the end, and 5 becomes position 4, which is past the end and refused.
  const int32_t at = index > 0 ? index - 1 : state->Races.Size();
  if (at > state->Races.Size() || state->Races.Size() >= ReplicatedRefArray::kMaxElements) return false;
  auto* race = new ReplicatedRaceInfo;
  ReplicatedHandle held(race);
  // The callback and its user pointer are in place before the race is registered or listed, so
  // later changes to it can be reported to this session.
  race->changeCallback = &Session::RacesChanged;
  race->changeUser = this;
  // Only the host registers the race and so gives it an id; ids handed out by several machines
  // could collide.
  if (IsHosting()) group_->Replication().Registry(0).Add(*race, GameReplication::kNextFreeId, false);
  const bool added = state->Races.Insert(at, race);
  OnRacesChanged();
  return added;
}

void Session::MoveRaceUp(int32_t index) {
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = Replicated();
  // Turned into a position from 0; the first race has nothing above it and is left alone. Index 3
  // swaps positions 1 and 2.
  const int32_t i = index - 1;
  if (!state || i <= 0 || i >= state->Races.Size()) return;
  // Both entries are held before either is written, because the first Set overwrites the place
  // that the second one's value came from.
  ReplicatedHandle above(state->Races.At(i - 1));
  ReplicatedHandle moved(state->Races.At(i));
  state->Races.Set(i - 1, moved);
  state->Races.Set(i, above);
  OnRacesChanged();
}

void Session::MoveRaceDown(int32_t index) {
  ReplicatedSession* state = Replicated();
  if (!state || index < 1 || index >= state->Races.Size()) return;
  // Moving a race down is moving its successor up: index 2 of 4 calls MoveRaceUp(3), which swaps
  // positions 1 and 2. The last race has no successor and was turned away above.
  MoveRaceUp(index + 1);
}

void Session::DeleteRace(int32_t index) {
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = Replicated();
  // The change is reported only when Erase says that an entry went.
  if (state && state->Races.Erase(index - 1)) OnRacesChanged();
}

void Session::ClearAllRaces() {
  ReplicationScope::Use use(context_.replication);
  if (ReplicatedSession* state = Replicated()) {
    state->Races.Clear();
    OnRacesChanged();
  }
}

int32_t Session::GetNumRaces() {
  ReplicatedSession* state = Replicated();
  return state ? state->Races.Size() : 0;
}

ReplicatedRaceInfo* Session::GetRace(int32_t index) {
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = Replicated();
  // Index counts from 1. The cast gives null for an entry that is not a race info.
  return state ? dynamic_cast<ReplicatedRaceInfo*>(state->Races.Get(index - 1)) : nullptr;
}

// Sorts the races into kinds, then derives shares and a display type with its variant. With two
// normal races, one pong race and one wrecking derby, races are 3 of 4 or 75 percent and derbies
// 25, so displayType is 0 and variant 0. The variants use the numbers that
// GameTypeFromServerVariant reads back.
Session::RaceTypeCounts Session::CountRaceTypes() {
  RaceTypeCounts c;
  ReplicatedSession* state = Replicated();
  // The shares are taken of the whole list, including entries of a type counted nowhere below.
  const int32_t n = state ? state->Races.Size() : 0;
  for (int32_t i = 0; i < n; ++i) {
    auto* race = dynamic_cast<ReplicatedRaceInfo*>(state->Races.Get(i));
    if (!race) continue;
    switch (int32_t(race->EventType.Get())) {
      case GAMETYPE_STUNT: ++c.stunts; break;
      case GAMETYPE_RACE: ++c.normal; break;
      case GAMETYPE_PONGRACE: ++c.pong; break;
      case GAMETYPE_DERBY_WRECKING: ++c.wrecking; break;
      case GAMETYPE_DERBY_LMS: ++c.lastManStanding; break;
      case GAMETYPE_DERBY_FRAG: ++c.frag; break;
      case GAMETYPE_HUNTER_PREY: ++c.hunterPrey; break;
      default: break;
    }
  }
  c.races = c.normal + c.pong;
  c.derbies = c.wrecking + c.lastManStanding + c.frag + c.hunterPrey;
  c.racePercent = Percent(c.races, n);
  c.derbyPercent = Percent(c.derbies, n);
  c.stuntPercent = Percent(c.stunts, n);
  // An empty list fails this test; with all shares 0 it passes the next one and ends as
  // displayType 1, variant 2.
  if (n > 0 && c.racePercent >= c.derbyPercent) {
    c.displayType = 0;
    c.variant = c.normal >= c.pong ? 0 : 1;
  } else if (c.derbyPercent >= c.stuntPercent) {
    c.displayType = 1;
    if (c.wrecking >= c.lastManStanding)
      c.variant = 2;
    else if (c.lastManStanding >= c.frag)
      c.variant = 3;
    else if (c.frag >= c.hunterPrey)
      c.variant = 4;
    else
      c.variant = 5;
  } else {
    c.displayType = 2;
    c.variant = 6;
  }
  return c;
}

void Session::OnRacesChanged() {
  // The settings flag is raised on any machine, but only the host writes the counts into the
  // replicated session.
  flags_ |= kFlagSettingsChanged;
  if (IsHosting()) RecountRaces();
}

void Session::RecountRaces() {
  ReplicatedSession* state = Replicated();
  if (!state) return;
  const RaceTypeCounts c = CountRaceTypes();
  const uint32_t display = uint32_t(c.displayType > 2 ? 3 : c.displayType);
  // Set marks a member as changed, so each value is compared first to keep an unchanged one out of
  // the next deltas.
  if (state->TournamentDisplayType.Get() != display) state->TournamentDisplayType.Set(display);
  // The count is kept to 0 to 15 and wraps instead of stopping at the top: 17 races are stored as
  // 1.
  if (state->NumRaces.Get() != uint32_t(c.races % 16)) state->NumRaces.Set(uint32_t(c.races % 16));
  if (state->NumDerbies.Get() != uint32_t(c.derbies % 16)) state->NumDerbies.Set(uint32_t(c.derbies % 16));
  if (state->NumStunts.Get() != uint32_t(c.stunts % 16)) state->NumStunts.Set(uint32_t(c.stunts % 16));
}

void Session::OnPlayerChanged(ReplicatedPlayer& player) {
  // Only these three levels enter the average, so other changes to a player cost no recount.
  if (IsHosting() && (player.RaceLevel.Changed() || player.DerbyLevel.Changed() || player.StuntLevel.Changed()))
    ComputeAverageSkill();
}

// Unlike OnPlayerChanged this does not ask whether the machine hosts or what changed; that is left
// to the caller.
void Session::RecountSkill() { ComputeAverageSkill(); }

// Weights each player's three levels by the share of each kind in the race list, then averages
// over the players. With two races, one derby and one stunt the weights are 0.5, 0.25 and 0.25, so
// levels 10, 4 and 8 give 5 + 1 + 2 = 8. A second player at 3 in all of them makes the mean 5.5,
// stored as 6.
void Session::ComputeAverageSkill() {
  ReplicatedSession* state = Replicated();
  if (!state) return;
  const RaceTypeCounts c = CountRaceTypes();
  // At least 1, so an empty list gives weights of 0 and a skill of 0 and not a division by zero.
  const double n = std::max(1, state->Races.Size());
  const double r = c.races / n, d = c.derbies / n, s = c.stunts / n;
  double sum = 0;
  int32_t players = 0;
  for (int32_t i = 0; i < state->Players.Size(); ++i) {
    auto* player = dynamic_cast<ReplicatedPlayer*>(state->Players.Get(i));
    if (!player) continue;
    ++players;
    sum += player->RaceLevel.Get() * r + player->DerbyLevel.Get() * d + player->StuntLevel.Get() * s;
  }
  // lround takes halves away from zero. The mask keeps six bits, 0 to 63, and a list without
  // players gives 0.
  const uint32_t skill = players > 0 ? uint32_t(std::lround(sum / players)) & 63u : 0;
  if (state->AverageSkill.Get() != skill) state->AverageSkill.Set(skill);
}

void Session::GameTypeToServerKeys(int32_t gameType, int32_t& serverType, int32_t& variant) {
  // One row for each game type from 0 to 10, holding server type and variant, with -1 where there
  // is none. Type 8 gives 1 and 4. A type added after the last one needs a new row as well as a
  // new bound below.
  static constexpr int32_t kKeys[11][2] = {{0, -1}, {1, -1}, {2, -1}, {-1, -1}, {0, 0}, {0, 1},
                                           {1, 2},  {1, 3},  {1, 4},  {-1, -1}, {1, 5}};
  // Out of range leaves both outputs untouched, so the caller has to give them values beforehand.
  if (gameType < 0 || gameType > GAMETYPE_HUNTER_PREY) return;
  serverType = kKeys[gameType][0];
  variant = kKeys[gameType][1];
}

// The way back from a variant alone; 0 and unknown numbers become a normal race.
int32_t Session::GameTypeFromServerVariant(int32_t variant) {
  switch (variant) {
    case 1: return GAMETYPE_PONGRACE;
    case 2: return GAMETYPE_DERBY_WRECKING;
    case 3: return GAMETYPE_DERBY_LMS;
    case 4: return GAMETYPE_DERBY_FRAG;
    case 5: return GAMETYPE_HUNTER_PREY;
    case 6: return GAMETYPE_STUNT;
    default: return GAMETYPE_RACE;
  }
}

// --- the race start and end --------------------------------------------

void Session::BuildRaceStart(int64_t utcSeconds, int32_t milliseconds, unsigned char* record) {
  // Writes 20 bytes, which the caller must provide: type, payload length, a 16-bit argument, then
  // eight 16-bit time fields from byte 4, all little-endian. StartListeners reads the same
  // offsets, so the two must change together.
  record[0] = kRecordRaceStart;
  record[1] = kRaceStartPayload;
  StoreLE16(record + 2, kRaceStartArgument);
  const std::time_t t = std::time_t(utcSeconds);
  // The C calendar counts years from 1900 and months from 0, hence the corrections below; the
  // weekday stays 0 for Sunday. One second and 500 ms after the epoch becomes 1970, 1, 4, 1, 0, 0,
  // 1, 500.
  std::tm utc{};
  gmtime_r(&t, &utc);
  const uint16_t fields[8] = {uint16_t(utc.tm_year + 1900), uint16_t(utc.tm_mon + 1), uint16_t(utc.tm_wday),
                              uint16_t(utc.tm_mday),        uint16_t(utc.tm_hour),    uint16_t(utc.tm_min),
                              uint16_t(utc.tm_sec),         uint16_t(milliseconds)};
  for (int i = 0; i < 8; ++i) StoreLE16(record + 4 + 2 * i, fields[i]);
}

bool Session::StartRace() {
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = Replicated();
  // Beyond this point the session is hosted here and state is not null, which StartListeners
  // relies on.
  if (!state || !IsHosting()) return false;
  progress_ = STARTING;
  state->ResultsUpdated.Set(false);
  state->RandomSeed.Set(TimeStampLow32());
  state->Progress.Set(1);
  // The host seeds from the replicated value, and members do the same in OnRaceStart, so that both
  // sides draw the same random sequence.
  random_.Seed(state->RandomSeed.Get());

  auto* status = dynamic_cast<ReplicatedRaceStatus*>(state->RaceStatus.Get());
  // The first race of the list opens a new tournament: the points of earlier ones are wiped and a
  // fresh id is drawn.
  if (state->NextRace.Get() == 0) {
    for (int32_t i = 0; i < state->Players.Size(); ++i)
      if (auto* player = dynamic_cast<ReplicatedPlayer*>(state->Players.Get(i))) player->TournamentPoints.Set(0);
    if (status) status->TournamentId.Set(TimeStampLow32());
  }
  uint32_t ready = 0;
  for (int32_t i = 0; i < state->Players.Size(); ++i) {
    auto* player = dynamic_cast<ReplicatedPlayer*>(state->Players.Get(i));
    // PlayerReady is read at the player's own index in Players, so empty entries are skipped
    // without shifting the count.
    if (player && player->Valid.Get() && state->PlayerReady.Get(i)) ++ready;
  }
  if (ReplicatedPlayer* primary = PrimaryPlayer()) primary->Status.Set(ReplicatedPlayer::STATUS_INGAME_NOT_READY);
  if (status) {
    status->Finished.Set(false);
    if (ReplicatedRaceInfo* race = state->NextRaceInfo()) {
      switch (int32_t(race->EventType.Get())) {
        case GAMETYPE_STUNT:
          status->Value1.Set(1);
          status->Value2.Set(StuntClass(LevelStuntType(int32_t(race->StageNr.Get()))));
          status->Value3.Set(0);
          break;
        case GAMETYPE_RACE:
          status->Value1.Set(1);
          status->Value2.Set(race->LapsOrTimeLimit.Get());
          status->Value3.Set(0);
          break;
        case GAMETYPE_DERBY_WRECKING:
          // With eight players ready, both values become 8 and the third holds the race's limit.
          // The modulo keeps the count within 0 to 15.
          status->Value1.Set(ready % 16);
          status->Value2.Set(ready % 16);
          status->Value3.Set(race->LapsOrTimeLimit.Get());
          break;
        default: break;
      }
    }
  }
  // Replicated values that members need at the start must be set above this line; later changes
  // would miss the deltas that go out ahead of the start record.
  group_->Replication().Registry(0).SendDeltas();
  // Running and ended exclude each other; OnNetworkRaceEnd acts only while the first is set.
  flags_ = uint8_t((flags_ & ~kFlagRaceEnded) | kFlagRaceRunning);

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  unsigned char record[kRaceStartSize];
  // Splits the clock into whole seconds and the rest: 1700000000250 ms becomes 1700000000 and 250.
  BuildRaceStart(ms / 1000, int32_t(ms % 1000), record);
  // The host feeds its listeners from the record it is about to send, since its own OnRaceStart
  // ignores start records.
  StartListeners(record);
  // Through the channel, so that every member has the replicated session's
  // deltas (with the race's seed) before the start.
  group_->Channel().Send(record);
  PropertyDb* db = GetPropertyDb();
  if (!db || !db->HasTable("GameFlow.PreRace")) FatalError("GameFlow.PreRace: the table is missing");
  Post(EVENT_RACE_ABOUT_TO_BEGIN, 0, 0, true);
  Post(EVENT_RACE_BEGIN, 0, 0);
  // The second registry is enabled only for the length of a race; EndRace disables it again.
  group_->Replication().Registry(1).Enable();
  if (IsGameSpy() && services_.playersList) services_.playersList->ClearTriedKickThisRace();
  return true;
}

void Session::OnRaceStart(const unsigned char* record, int32_t sourcePeer) {
  // Only the host starts races, and only a whole record is read.
  if (IsHosting() || sourcePeer != group_->HostId() || record[1] < kRaceStartPayload) return;
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = Replicated();
  ReplicatedPlayer* primary = PrimaryPlayer();
  // Without a primary player the index is -1, but the condition below tests primary before using
  // it.
  const int32_t primaryIndex = primary ? FindPlayerIndex(UserIdOf(primary->UId.Get().data())) : -1;
  // Joining needs a valid primary player whose entry the host holds as ready; the player's own
  // wish in LocalReady does not count.
  if (state && primary && primary->Valid.Get() && state->PlayerReady.Get(primaryIndex)) {
    flags_ = uint8_t((flags_ & ~kFlagRaceEnded) | kFlagRaceRunning);
    // RandomSeed arrived with the deltas sent before this record. Seeding has to come before
    // anything in the race draws a number.
    random_.Seed(state->RandomSeed.Get());
    StartListeners(record);
    primary->Status.Set(ReplicatedPlayer::STATUS_INGAME_NOT_READY);
    Post(EVENT_RACE_ABOUT_TO_BEGIN, 0, 0, true);
    Post(EVENT_RACE_BEGIN, 0, 0);
    group_->Replication().Registry(1).Enable();
  } else {
    // Not ready: this machine stays out of the race and back in the lobby;
    // the race's message streams are told it stopped.
    PeerMessageDispatcher& dispatcher = group_->Dispatcher();
    if (dispatcher.Enabled()) {
      // The record is its type and a payload length of 0.
      const unsigned char stop[2] = {kRecordStop, 0};
      dispatcher.SendToPeers(stop);
    }
    // Only a player already loading or further on is set back; a lower status stays as it is.
    if (primary && primary->Status.Get() >= ReplicatedPlayer::STATUS_LOADING)
      primary->Status.Set(ReplicatedPlayer::STATUS_IN_LOBBY);
  }
  if (IsGameSpy() && services_.playersList) services_.playersList->ClearTriedKickThisRace();
}

void Session::EndRace() {
  ReplicationScope::Use use(context_.replication);
  // The race is over: a second end report then only answers with the
  // results (see the session's handling of game message 7022).
  flags_ = uint8_t((flags_ & ~kFlagRaceRunning) | kFlagRaceEnded);
  // Covers all players of this machine, whereas the race start set only the primary one.
  for (ReplicatedPlayer* player : localPlayers_) player->Status.Set(ReplicatedPlayer::STATUS_INGAME_NOT_READY);
  for (auto& listener : listeners_) listener->OnRaceEnd();
  group_->Replication().Registry(1).Disable();
}

// Hands the start record to the listeners. The replicated session must exist, which both callers
// check first.
void Session::StartListeners(const unsigned char* record) {
  ReplicatedSession* state = Replicated();
  // The listeners get the first four bytes of the session id as one little-endian number.
  const int32_t sessionId = int32_t(LoadLE32(state->SessionId.Get().data()));
  for (auto& listener : listeners_) {
    // Time and argument are stored before OnRaceStart, so a listener can already read them in that
    // call.
    for (int i = 0; i < 8; ++i) listener->StartTime()[size_t(i)] = LoadLE16(record + 4 + 2 * i);
    listener->SetStartArgument(int32_t(LoadLE16(record + 2)));
    listener->OnRaceStart(state->RatedGame.Get(), sessionId);
  }
}

void Session::OnNetworkRaceEnd() {
  // EndRace clears the running flag, so a repeated report does nothing and the listeners hear of
  // each end once.
  if (flags_ & kFlagRaceRunning) EndRace();
}

void Session::ClearRaceFlags() {
  // EndRace leaves the ended flag set while results are pending; here both go.
  flags_ = uint8_t(flags_ & ~(kFlagRaceRunning | kFlagRaceEnded));
  // The race is over and its results are in: a host that started it is
  // back in its lobby, ready to start the next one.
  if (progress_ == STARTING) progress_ = SUCCESS;
  Post(msg::kResultsDone, 0, 0);
}

// --- kicking --------------------------------------------------------------

void Session::KickPlayer(uint64_t userId) {
  ReplicationScope::Use use(context_.replication);
  // Only marks the player. The mark starts the timer in SessionPlayer::ChangeHook, and
  // SessionPlayer::Update disconnects once more than two seconds have passed.
  if (ReplicatedPlayer* player = FindPlayerByUserId(userId)) player->Kicked.Set(true);
}

void Session::StartKickVote(uint64_t userId) {
  ReplicationScope::Use use(context_.replication);
  if (IsGameSpy() && services_.playersList) {
    // With an online players list a user can be put to the vote once per race; StartRace and
    // OnRaceStart clear these marks.
    if (services_.playersList->TriedKickThisRace(userId)) return;
    services_.playersList->SetTriedKickThisRace(userId);
  }
  ReplicatedSession* state = Replicated();
  auto* vote = state ? dynamic_cast<ReplicatedKickVote*>(state->KickVote.Get()) : nullptr;
  if (!vote || !FindPlayerByUserId(userId)) return;
  std::array<uint8_t, 8> target;
  StoreUserId(userId, target.data());
  vote->PlayerToBeKicked.Set(target);
  for (int32_t i = 0; i < state->Players.Size(); ++i) {
    auto* player = dynamic_cast<ReplicatedPlayer*>(state->Players.Get(i));
    // The voters are fixed at this moment, everyone but the target, so a player who joins later
    // has no say.
    if (player && player->UId.Get() != target) vote->KickVoters.PushBack(player->UId.Get());
  }
  vote->VotePassed.Set(false);
  vote->KickedPlayerName.Set(u"");
  vote->VoteInProgress.Set(true);
  // The waiting time of EvaluateKickVote runs from here.
  kickVoteMs_ = 0;
}

// Looks at a vote and settles it once everyone still present has voted or the waiting time is up;
// until then it returns without changing anything.
void Session::EvaluateKickVote() {
  ReplicatedSession* state = Replicated();
  auto* vote = state ? dynamic_cast<ReplicatedKickVote*>(state->KickVote.Get()) : nullptr;
  if (!vote) return;
  const uint64_t targetId = UserIdOf(vote->PlayerToBeKicked.Get().data());
  ReplicatedPlayer* target = FindPlayerByUserId(targetId);
  // The target has left on its own, so the vote closes as not passed and its voters are cleared
  // for the next one.
  if (!target) {
    vote->VotePassed.Set(false);
    vote->VoteInProgress.Set(false);
    vote->KickVoters.Clear();
    return;
  }
  int32_t counted = 0, voted = 0, yes = 0;
  for (int32_t i = 0; i < vote->KickVoters.Size(); ++i) {
    ReplicatedPlayer* voter = FindPlayerByUserId(UserIdOf(vote->KickVoters.At(i).data()));
    // A voter who has left is not counted, so nobody waits for that vote and the majority shrinks
    // accordingly.
    if (!voter) continue;
    ++counted;
    if (voter->Vote.Get() != VOTE_NOTVOTED) ++voted;
    if (voter->Vote.Get() == VOTE_YES) ++yes;
  }
  if (voted < counted && kickVoteMs_ < KickVoteWaitMs()) return;
  vote->KickVoters.Clear();
  // The name is copied now, as the player object may be gone by the time the outcome is shown.
  vote->KickedPlayerName.Set(target->Name.Get());
  // Half of the voters, rounded up: 2 of 3, 2 of 4, 3 of 5, so an even split passes. Those who
  // stayed silent still count in the total. The minimum of 1 keeps a vote with no voters left from
  // passing with 0 of 0.
  const int32_t needed = std::max(1, (counted + 1) / 2);
  const bool passed = yes >= needed;
  vote->VotePassed.Set(passed);
  vote->VoteInProgress.Set(false);
  if (passed) KickPlayer(targetId);
}

}  // namespace vv::net
