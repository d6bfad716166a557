#include "net/race/NetworkRace.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "car/Car.h"
#include "car/CarRecorders.h"
#include "core/LittleEndian.h"
#include "core/Message.h"
#include "core/MessageQueue.h"
#include "game/GameInGameFlow.h"
#include "game/GameCameras.h"
#include "game/GameClockSync.h"
#include "game/GameMessages.h"
#include "game/GameRaceEventLog.h"
#include "game/flow/GameFlow.h"
#include "game/race/Player.h"
#include "game/replication/ReplicationScope.h"
#include "game/rules/GameRules.h"
#include "game/rules/StuntRules.h"
#include "net/NetContext.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/race/IngameReplicationStatus.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/ReplicationRegistry.h"
#include "net/transport/NetRecordCatalogue.h"
#include "render/Renderer.h"
#include "world/RaceTrack.h"

namespace vv {

namespace {

// Message ids of the start handshake by what they mean here: start
// allowed (waiting for the players), waiting for the host, the race
// begins, the in-race status object is due.
constexpr int32_t kStartAllowed = msg::kShowWaiting;
constexpr int32_t kWaitingForHost = msg::kResumeRequest;
constexpr int32_t kRaceBegins = msg::kRaceRestarted;
constexpr int32_t kStatusObjectDue = msg::kStuntScores;
constexpr int32_t kNitroGained = 5015;
// The phrase of the in-game flow's error page that tells a player the race
// went on without this machine.
constexpr int32_t kPhraseStartGivenUp = 2946;
// The phrase that tells a client its host left the game during the race.
constexpr int32_t kPhraseHostLeft = 2947;

// Name tags: at most four, out to 150 m, fading from 50 m.
constexpr int kNameTags = 4;
constexpr float kNameTagFar = 150.0f, kNameTagNear = 50.0f;

}  // namespace

NetworkRace::NetworkRace(net::Session& session, int32_t gameMode, int32_t rulesKind, const RaceData* race,
                         MessageQueue* messages, GameClockSync* clock)
    : session_(session),
      group_(&session.Group()),
      gameMode_(gameMode),
      rulesKind_(rulesKind),
      race_(race),
      messages_(messages ? messages : session.Messages()),
      clock_(clock ? clock : GameClockSync::Instance()) {
  startDelay = kFrameLimit;
  // The program's queue reaches the race session already; another queue
  // (a machine of a test) is heard here.
  if (messages_ && messages_ != MessageQueue::Instance())
    messages_->AddListener(&NetworkRace::OnMessage, kMessageMask, this);
  // The last race's event streams end everywhere.
  if (group_->Dispatcher().Enabled()) SendDispatcherStop();
  // Races hand their events to the dispatcher, which keeps them in turns;
  // a stunt's turns are streamed recordings instead.
  if (!Stunt() && messages_) {
    messages_->AddReceiver(&group_->Dispatcher());
    dispatcherReceiver_ = true;
  }
  SetTransportRaceMode(true);
  trace_ = NetworkRaceTrace::FromEnvironment();
  // The race events as the dispatcher delivers them, in the turns every
  // machine shares.
  if (trace_ && dispatcherReceiver_)
    group_->Dispatcher().AddListener(&NetworkRace::OnRaceEvent, EVENTTYPE_RACE_EVENTS, this);
  // The error page's reasons are the menus' messages, which the race
  // session does not hear.
  if (trace_ && messages_) messages_->AddListener(&NetworkRace::OnMenuMessage, EVENTTYPE_MENU, this);
}

NetworkRace::~NetworkRace() {
  ReplicationScope::Use use(session_.Context().replication);
  RemoveCallback();
  group_->SetDispatcherDriven(true);
  if (dispatcherReceiver_ && messages_) messages_->RemoveReceiver(&group_->Dispatcher());
  SetTransportRaceMode(false);
  // Back on local time, and no request left over for the next race.
  if (clock_) clock_->ReturnToLocalTime();
  if (messages_ && messages_ != MessageQueue::Instance()) messages_->RemoveListener(&NetworkRace::OnMessage);
  if (trace_ && dispatcherReceiver_) group_->Dispatcher().RemoveListener(&NetworkRace::OnRaceEvent);
  if (trace_ && messages_) messages_->RemoveListener(&NetworkRace::OnMenuMessage);
}

void NetworkRace::SetTransportRaceMode(bool race) {
  net::NetTransport& transport = group_->Transport();
  std::lock_guard<std::recursive_mutex> lock(transport.Lock());
  if (!race)
    transport.SetModes(false, false);
  else if (Stunt())
    transport.SetModes(false, true);
  else
    transport.SetModes(true, false);
}

void NetworkRace::SendDispatcherStop() {
  net::PeerMessageDispatcher& dispatcher = group_->Dispatcher();
  const unsigned char stop[2] = {net::kRecordStop, 0};
  dispatcher.Handle(dispatcher.OwnStream(), stop, -1, false);
  dispatcher.SendToPeers(stop);
}

// ---- participants and players ---------------------------------------------------

const RaceData* NetworkRace::Players() const {
  if (race_) return race_;
  const GameFlow* game = GameFlow::Instance();
  return game ? &game->RaceDataOf() : nullptr;
}

bool NetworkRace::IsPrimary(const Player& participant) const {
  const RaceData* players = Players();
  const PlayerInfo* info = players ? players->Player(participant.playerNumber) : nullptr;
  return info && info->Primary != 0;
}

int32_t NetworkRace::PeerIdOf(const Player& participant) const {
  const RaceData* players = Players();
  const PlayerInfo* info = players ? players->Player(participant.playerNumber) : nullptr;
  return info ? info->PeerId : -1;
}

ReplicatedPlayer* NetworkRace::ReplicatedPlayerOf(const Player& participant) const {
  return session_.FindPlayerByPeerId(participant.networkId);
}

int32_t NetworkRace::CountConnected() const { return CountActiveParticipants(); }

bool NetworkRace::Replay() const { return replayStart || Player::race.replayPlayback; }

Player* NetworkRace::StuntPerformer() const {
  const auto* stunt = dynamic_cast<const StuntRules*>(currentRules);
  if (!stunt) return nullptr;
  for (Player* p : AllParticipants())
    if (p->playerNumber == stunt->CurrentPlayer) return p;
  return nullptr;
}

void NetworkRace::SetLocalStatus(uint32_t status) {
  for (ReplicatedPlayer* player : session_.LocalPlayers())
    if (player) player->Status.Set(status);
}

void NetworkRace::Post(int32_t id, int32_t argument) {
  if (!messages_) return;
  Message m;
  m.id = id;
  m.SetCategory();
  m.argument = argument;
  messages_->Post(m);
}

uint32_t NetworkRace::SharedTime() const {
  net::NetworkClock& clock = *session_.Context().clock;
  clock.Update();
  return clock.NetworkTime();
}

bool NetworkRace::SharedClockStable() const { return session_.Context().clock->Stable(); }

// ---- the in-race status object -------------------------------------------------

bool NetworkRace::StatusObjectCreated() const {
  ReplicationRegistry& registry = group_->Replication().Registry(IngameReplicationStatus::kRegistry);
  auto* status = dynamic_cast<IngameReplicationStatus*>(registry.FindById(IngameReplicationStatus::kId));
  return status && status->Created.Get();
}

void NetworkRace::CreateStatusObject() {
  ReplicationRegistry& registry = group_->Replication().Registry(IngameReplicationStatus::kRegistry);
  if (registry.Disabled()) return;
  auto* status = new IngameReplicationStatus;
  status->Created.Set(true);
  if (!registry.Add(*status, IngameReplicationStatus::kId, false)) delete status;
}

// ---- the per-peer callback -------------------------------------------------------

void NetworkRace::RegisterCallback() {
  if (!callbackPending) return;
  group_->MessageListeners().push_back({&NetworkRace::Listen, this});
  callbackPending = false;
}

void NetworkRace::RemoveCallback() {
  if (callbackPending) return;
  group_->RemoveListener(&NetworkRace::Listen, this);
  callbackPending = true;
}

void NetworkRace::Listen(const unsigned char* record, int32_t senderId, const net::NetAddressBlock&, void* user) {
  static_cast<NetworkRace*>(user)->OnPeerMessage(record, senderId);
}

bool NetworkRace::IsRaceBeginSender(int32_t peerId) const {
  if (peerId < 0) return false;
  if (peerId == group_->HostId()) return true;
  ReplicatedSession* state = session_.Replicated();
  if (auto* host = state ? dynamic_cast<ReplicatedPlayer*>(state->IngameHost.Get()) : nullptr;
      host && int32_t(host->PeerId.Get()) == peerId)
    return true;
  // A stunt turn's countdown comes from the performer's machine.
  if (singleFocus)
    if (const Player* focus = GetParticipant(0); focus && PeerIdOf(*focus) == peerId) return true;
  return false;
}

void NetworkRace::OnPeerMessage(const unsigned char* record, int32_t senderPeer) {
  if (Replay()) return;
  ReplicationScope::Use use(session_.Context().replication);
  if (record[0] == kRecordRaceBegin) {
    if (record[1] == kRaceBeginSize - 2) ReceiveRaceBegin(LoadLE32(record + 2), senderPeer);
    return;
  }
  ReceiveRaceData(record, senderPeer);
}

void NetworkRace::ReceiveRaceBegin(uint32_t sentAt, int32_t senderPeer) {
  const bool believed = IsRaceBeginSender(senderPeer);
  if (trace_) trace_->Begin(sentAt, senderPeer, believed);
  if (believed) OnRaceBegin(sentAt, SharedTime());
}

void NetworkRace::BuildRaceBegin(uint32_t sharedTime, unsigned char record[kRaceBeginSize]) {
  record[0] = kRecordRaceBegin;
  record[1] = uint8_t(kRaceBeginSize - 2);
  StoreLE32(record + 2, sharedTime);
}

void NetworkRace::OnRaceBegin(uint32_t sentAt, uint32_t now) {
  // Whole 10 ms of the shared clock since the sender began.
  const int32_t elapsed = int32_t(now - sentAt) / 10 * 10;
  const int32_t countdown = Stunt() ? kStuntCountdownMs : kRaceCountdownMs;
  raceTime = elapsed - countdown;
  sharedZero = sentAt + uint32_t(countdown);
  sharedZeroKnown = true;
  Post(msg::kCountdownStart, countdown - elapsed);
  Post(msg::kCountdownGo);
}

// ---- start, stop, restart, focus ---------------------------------------------------

void NetworkRace::Start(int32_t replay) {
  RaceSession::Start(replay);
  if (replay) return;
  ReplicationScope::Use use(session_.Context().replication);
  for (Player* p : AllParticipants())
    if (p->kind == Player::kRemote && p->car && (!singleFocus || p->playerNumber == focusPlayer))
      p->car->SetInWorld(!p->IsDisconnected());
  if (!singleFocus) RegisterStateStreams();
  if (Online())
    for (Player* p : AllParticipants())
      if (ReplicatedPlayer* player = ReplicatedPlayerOf(*p)) p->colour = int32_t(player->PlayerColor.Get());
  SendDispatcherStop();
  isHost = session_.IsHosting();
  startedAsClient = !isHost && !session_.IsLocalHost();
  dispatcherStarted = false;
  waitingTime = beginWaitingTime = beginDueTime = hostGoneTime = 0;
  startGivenUp = hostGoneTold = errorTold = false;
  started = false;
  locallyReady = false;
  waitingToContinue = false;
  RegisterCallback();
  // What the local cars hold at the start counts as theirs to spend.
  nitroGained = nitroUsed = nitroAtStart = 0.0f;
  for (const Player* p : AllParticipants())
    if (p->kind == Player::kLocal) nitroAtStart += p->nitroAmount;
}

void NetworkRace::Stop() {
  UnregisterStateStreams();
  for (Player* p : AllParticipants())
    if (p->car) p->car->SetInWorld(false);
  StopCarSounds();
  AfterStop();
}

void NetworkRace::Restart(int32_t keepClock) {
  raceTime = kCountdownMs;
  hold = false;
  sharedZeroKnown = false;
  firstSecond = false;
  frameCounter_ = 0;
  running = false;
  if (keepClock) MarkReady();
  startAllowed = false;
  CarRecorders* recorders = CarRecorders::Instance();
  auto setState = [recorders](Player& p, int32_t state) {
    if (!p.car) return;
    p.car->damageTurnQueued = p.car->boxTurnQueued = false;
    if (recorders) recorders->SetDriverOutState(*p.car, state);
  };
  if (Replay()) {
    for (Player* p : AllParticipants())
      if (!singleFocus || p->playerNumber == focusPlayer) setState(*p, kReplayPlaying);
  } else if (singleFocus) {
    if (Player* focus = GetParticipant(0)) {
      const bool local = focus->kind != Player::kRemote;
      setState(*focus, local ? kReplayRecording : kReplayPlaying);
      StopEventLog();
      StartEventLog(local);
      startAllowed = local;
    }
  } else {
    for (Player* p : AllParticipants()) setState(*p, kReplayRecording);
    startAllowed = session_.IsHosting();
  }
  syncFrames = 0;
  started = false;
  dispatcherStarted = false;
  lastLightStateTime = 0;
  AfterRestart(keepClock);
  Post(startAllowed ? kStartAllowed : kWaitingForHost);
}

void NetworkRace::SetFocusParticipant(int32_t playerNumber) {
  RaceSession::SetFocusParticipant(playerNumber);
  Player* focus = nullptr;
  for (Player* p : AllParticipants())
    if (p->playerNumber == focusPlayer) focus = p;
  if (!focus || !focus->car) return;
  const bool local = focus->kind != Player::kRemote;
  if (trace_) trace_->Turn(focus->playerNumber, local);
  if (CarRecorders* recorders = CarRecorders::Instance()) {
    recorders->ResetForPlayer(*focus->car);
    recorders->SetDriverOutState(*focus->car, local ? kReplayRecording : kReplayPlaying);
  }
  StopEventLog();
  StartEventLog(local);
}

void NetworkRace::DrawViewExtras() {
  GameCameras* cameras = GameCameras::Instance();
  Renderer* renderer = CurrentRenderer();
  if (!cameras) return;
  for (int v = 0, n = std::min(viewLayout.count, 4); v < n; ++v) {
    const ViewLayout::Viewport& view = viewLayout.viewports[v];
    Player* viewer = view.owner;
    CameraNode* camera = cameras->ViewCamera(v);
    if (!viewer || !camera) continue;
    if (renderer && view.width > 0) renderer->SetViewport(view.left, view.top, view.width, view.height, 0.0f);
    DrawNameTags(*camera, *viewer, kNameTags, kNameTagFar, kNameTagNear);
  }
}

// ---- readiness and the race begin ---------------------------------------------------

bool NetworkRace::AllReady() {
  if (frameCounter_ < kFrameLimit || !dispatcherStarted || !StatusObjectCreated()) return false;
  if (!session_.AreListenersIdle()) return false;
  for (const Player* p : AllParticipants()) {
    if (p->IsDisconnected()) continue;
    const ReplicatedPlayer* player = ReplicatedPlayerOf(*p);
    if (!player || player->Status.Get() != ReplicatedPlayer::STATUS_INGAME_READY) return false;
  }
  return true;
}

bool NetworkRace::AllReadyToContinue() {
  for (const Player* p : AllParticipants()) {
    if (p->IsDisconnected()) continue;
    const ReplicatedPlayer* player = ReplicatedPlayerOf(*p);
    if (player && player->Status.Get() != ReplicatedPlayer::STATUS_INGAME_READY_CONTINUE) return false;
  }
  return true;
}

void NetworkRace::MarkReady() {
  ready = true;
  if (Replay()) return;
  ReplicationScope::Use use(session_.Context().replication);
  if (startAllowed) {
    unsigned char record[kRaceBeginSize];
    const uint32_t now = SharedTime();
    BuildRaceBegin(now, record);
    sharedZero = now - uint32_t(raceTime);
    sharedZeroKnown = true;
    group_->Channel().Send(record);
    group_->Replication().Update();
  }
  SetLocalStatus(ReplicatedPlayer::STATUS_INGAME_RACING);
}

// ---- the frame ---------------------------------------------------------------------

int32_t NetworkRace::Update(int32_t frameMs) {
  ReplicationScope::Use use(session_.Context().replication);
  const uint32_t sharedNow = SharedTime();
  if (trace_) trace_->Frame(sharedNow);
  // The frame's own game time (the main loop gives at most a quarter
  // second, however long the frame took): what this machine's waits count.
  const int32_t ownMs = frameMs;
  if (Stunt())
    StuntHold(frameMs);
  else
    KeepToSharedClock(frameMs, sharedNow);
  HostStep();
  const int32_t before = raceTime;
  if (!hold) RunRace(frameMs);
  if (trace_) {
    // The frame that posts the start signal: where the shared clock stands.
    if (before <= 0 && raceTime > 0 && running) trace_->Start(raceTime);
    if (raceTime > 0) trace_->Clock(raceTime);
    trace_->Cars(*this);
    trace_->Connected(raceTime, CountConnected());
  }
  if (!Replay()) ExchangeData();
  AfterUpdate(frameMs, ownMs);
  return running;
}

// The race session's update over the frame's race time, a slice at a time.
// A machine whose frames take longer than a slice (a loaded one) used to
// catch up one slice a frame and fell behind the others by the rest of
// every frame, until their turns waited for its and they cut it off (or the
// rules ended its race apart from theirs); caught up in whole, it keeps the
// others' race time, and a frame that took three seconds shows the race
// three seconds on, where every other machine shows it.
void NetworkRace::RunRace(int32_t frameMs) {
  int32_t left = frameMs;
  for (;;) {
    const int32_t slice = std::min(left, kMostCatchUpMs);
    const int32_t from = raceTime;
    RaceSession::Update(slice);
    left -= slice;
    // A clock that did not move (not running yet, paused) waits for the
    // next frame, as does the rest when the queue fills up.
    const MessageQueue* queue = MessageQueue::Instance();
    if (left <= 0 || raceTime == from) break;
    if (queue && queue->PendingCount() > MessageQueue::kMaxPending - kCatchUpQueueRoom) break;
  }
}

void NetworkRace::StuntHold(int32_t& frameMs) {
  const Player* watched = GetParticipantUnchecked(0);
  if (!watched || watched->kind != Player::kRemote) {
    hold = false;
    SetBuffering(false);
    return;
  }
  const int32_t index = watched->playerNumber - 1;
  const int32_t carTime = index >= 0 && index < kMaxParticipants ? newestRecordedCarTime[index] : kNoTime;
  // Compared in 64 bits: no car time yet is far behind any clock.
  const int64_t lead = int64_t(carTime) - raceTime - frameMs;
  hold = lead < (hold ? kStuntHoldReleaseMs : kStuntHoldMs);
  SetBuffering(hold);
  if (hold) frameMs = 0;
}

void NetworkRace::SetBuffering(bool waiting) {
  buffering = waiting;
  if (GameInGameFlow* flow = GameInGameFlow::Instance()) flow->SetBuffering(waiting);
}

void NetworkRace::KeepToSharedClock(int32_t& frameMs, uint32_t sharedNow) {
  // The frame's game time is this machine's: a stalled frame runs less of
  // it than passed. Once the countdown runs on the shared clock, the race
  // clock takes its frames from that clock, in whole steps, so that every
  // machine's race time stays the same at the same shared time. Past the
  // finish too: the race events still go out in turns of the race clock,
  // and a loaded machine whose stalled frames let its clock fall half a
  // minute behind the others' held their turns back until it cut them off
  // (and lost them between the race and the lobby).
  if (!ready || !sharedZeroKnown || Replay()) return;
  const int64_t due = int64_t(int32_t(sharedNow - sharedZero)) - raceTime;
  frameMs = int32_t(std::max<int64_t>(due / kSubStepMs * kSubStepMs, 0));
}

void NetworkRace::HostStep() {
  if (session_.IsLocalHost()) {
    if (group_->Replication().Registry(IngameReplicationStatus::kRegistry).Enabled() && !StatusObjectCreated())
      Post(kStatusObjectDue);
    if (!singleFocus && !startAllowed) {
      startAllowed = true;
      if (ready) {
        started = true;
      } else {
        started = false;
        Post(kStartAllowed);
      }
    }
  }
  // Every machine's race events go out in turns of the race clock.
  if (ready && raceTime > 0) group_->Dispatcher().Update(raceTime);
}

void NetworkRace::ExchangeData() {
  std::lock_guard<std::recursive_mutex> lock(group_->Transport().Lock());
  if (!ready)
    PreStartSync();
  else
    SendRaceData();
}

void NetworkRace::PreStartSync() {
  net::PeerMessageDispatcher& dispatcher = group_->Dispatcher();
  if (!dispatcherStarted) {
    if (!Stunt() && dispatcher.Enabled() && waitingTime > kSyncGiveUpMs) GiveUpStart();
    if (!dispatcher.Enabled()) {
      group_->SetDispatcherDriven(false);
      if (!Stunt()) {
        for (const Player* p : AllParticipants())
          if (const int32_t peer = PeerIdOf(*p); peer >= 0) dispatcher.AddPeer(peer);
        dispatcher.Start();
      }
    }
    dispatcherStarted = true;
  }
  if (locallyReady) return;
  if (trace_) {
    const net::NetworkClock& clock = *session_.Context().clock;
    trace_->Sync(waitingTime,
                 {clock.Stable(), clock.RoundTripSamples(), clock.Threshold(), clock.OffsetSamples(), clock.LastStep()},
                 syncFrames);
  }
  if (isHost || SharedClockStable()) {
    if (clock_) clock_->RequestNetworkTime();
    ++syncFrames;
  }
  bool readyNow = syncFrames > kSyncFrames;
  if (waitingTime > kSyncGiveUpMs) {
    // Nobody is held for ever: a stunt goes on with this machine, another
    // race without its player.
    if (Stunt())
      readyNow = true;
    else
      GiveUpStart();
  }
  if (readyNow) {
    if (trace_) trace_->Ready(waitingTime);
    locallyReady = true;
    SetLocalStatus(ReplicatedPlayer::STATUS_INGAME_READY);
  }
}

// The others race without this machine's player, and the session drops a
// client a few updates later: the player is told once, on the in-game
// flow's error page, whose answer leaves the race for the lobby or the
// menus. Without it the dropped machine waited for a start that never came.
void NetworkRace::GiveUpStart() {
  session_.MarkDisconnected();
  if (startGivenUp) return;
  startGivenUp = true;
  if (trace_) trace_->GaveUp(waitingTime, group_->Channel().Describe());
  Post(msg::kOnlineEnd, kPhraseStartGivenUp);
}

// A member ready long before its host has loaded (a loaded machine loads
// a race in a minute or more) used to give up a race that was about to
// begin: its wait now counts only once the host has nobody left to wait
// for, as far as this machine can see.
void NetworkRace::WaitForBegin(int32_t frameMs) {
  beginWaitingTime += frameMs;
  beginDueTime = BeginHeld() ? 0 : beginDueTime + frameMs;
  if (trace_) trace_->Waiting(beginWaitingTime, beginDueTime, group_->Channel().Describe());
  if (beginDueTime > kBeginGiveUpMs || beginWaitingTime > kBeginHeldGiveUpMs) GiveUpStart();
}

// The host, still connected, waits for a participant still loading or
// synchronising (its replicated status not yet ready), as its own start
// does; the host itself is one of them while it loads.
bool NetworkRace::BeginHeld() const {
  if (!group_->IsHostConnected()) return false;
  for (const Player* p : AllParticipants()) {
    if (p->IsDisconnected()) continue;
    const ReplicatedPlayer* player = ReplicatedPlayerOf(*p);
    const uint32_t status = player ? player->Status.Get() : ReplicatedPlayer::STATUS_INGAME_NOT_READY;
    if (status != ReplicatedPlayer::STATUS_INGAME_READY && status != ReplicatedPlayer::STATUS_INGAME_RACING &&
        status != ReplicatedPlayer::STATUS_INGAME_READY_CONTINUE)
      return true;
  }
  return false;
}

// A client whose host quit or whose connection to it died races on
// alone otherwise, with nobody to end its race or take its results: the
// player is told once on the in-game flow's error page, whose answer
// leaves the race for the menus. The host is gone when this machine has
// not reached it for a while, or at once when the group's migration left
// this machine the host of nobody; a migration to a machine that races on
// is no loss. A session left to nobody but this machine ends here: back
// from the race, the lobby finds it over and says the host left (the rules
// may end the race first, when no error page shows).
void NetworkRace::WatchHost(int32_t ownMs) {
  if (hostGoneTold || Replay() || !startedAsClient) return;
  const bool alone = session_.IsHosting() && CountConnected() <= 1;
  if (group_->IsHostConnected() && !alone) {
    hostGoneTime = 0;
    return;
  }
  hostGoneTime += ownMs;
  if (hostGoneTime <= kHostGoneMs && !alone) return;
  hostGoneTold = true;
  if (trace_) trace_->HostGone(hostGoneTime, ownMs, group_->IsHostConnected(), alone);
  if (alone) session_.Reset();
  Post(msg::kOnlineEnd, kPhraseHostLeft);
}

void NetworkRace::AfterUpdate(int32_t frameMs, int32_t ownMs) {
  if (!locallyReady) waitingTime += frameMs;
  // Nor is a ready client whose begin never comes (its host gone, its
  // channel stuck).
  if (locallyReady && !sharedZeroKnown && !Stunt() && !Replay() && !session_.IsHosting() && !session_.IsLocalHost())
    WaitForBegin(frameMs);
  WatchHost(ownMs);
  if (!started && startAllowed && AllReady()) {
    started = true;
    Post(kRaceBegins);
    if (Online() && CountConnected() > 1) {
      startTimerRuns = true;
      waitTimer.Reset();
    }
  }
  if (singleFocus && !started && frameCounter_ > kFrameLimit && dispatcherStarted) {
    const Player* first = GetParticipantUnchecked(0);
    const GameFlow* game = GameFlow::Instance();
    const int32_t phase = game ? game->RacePhase() : 0;
    if (first && first->IsDisconnected() && !running && phase != GameFlow::kPhaseOver &&
        phase != GameFlow::kPhaseOnlineResults) {
      locallyReady = started = true;
      Post(msg::kCountdownStart, 0);
    }
  }
  if (waitingToContinue && AllReadyToContinue()) {
    waitingToContinue = false;
    Post(msg::kWatchNextPlayer);
    const Player* performer = StuntPerformer();
    if (Online() && Stunt() && performer && performer->kind == Player::kLocal && CountConnected() > 1) {
      turnTimerRuns = true;
      waitTimer.Reset();
    }
  }
  OnlineWaits();
}

void NetworkRace::OnlineWaits() {
  if (!Online()) return;
  if (turnTimerRuns) {
    waitTimer.Update();
    if (waitTimer.GetTotal() > kOnlineWaitMs) {
      turnTimerRuns = false;
      if (CountConnected() > 1) Post(msg::kNextPlayerLeft);
    }
  } else if (startTimerRuns) {
    waitTimer.Update();
    if (waitTimer.GetTotal() > kOnlineWaitMs) {
      startTimerRuns = false;
      if (CountConnected() > 1) {
        Post(msg::kCountdownStart, kRaceCountdownMs);
        Post(msg::kCountdownGo);
      }
    }
  }
}

// ---- messages ----------------------------------------------------------------------

void NetworkRace::OnMessage(const Message& message, void* user) { static_cast<NetworkRace*>(user)->HandleMessage(message); }

void NetworkRace::OnRaceEvent(const Message& message, void* user) {
  static_cast<NetworkRace*>(user)->trace_->Event(message);
}

void NetworkRace::OnMenuMessage(const Message& message, void* user) {
  auto* self = static_cast<NetworkRace*>(user);
  // The in-game flow's error page shows the first of these.
  if (message.id != msg::kOnlineEnd || self->errorTold) return;
  self->errorTold = true;
  self->trace_->Told(message.argument);
}

void NetworkRace::HandleMessage(const Message& message) {
  ReplicationScope::Use use(session_.Context().replication);
  RaceSession::HandleMessage(message);
  switch (message.id) {
    case msg::kCountdownStart:
      startTimerRuns = false;
      break;
    case msg::kNextPlayerLeft:
      turnTimerRuns = false;
      break;
    case msg::kRaceOver:
      if (trace_) trace_->Over(raceTime);
      // The rules end the race at the same turn on every machine: this
      // machine's events are over, so its stream stops and no machine waits
      // for its turns (nor it for theirs to trim its own) past the finish.
      if (dispatcherReceiver_ && group_->Dispatcher().Enabled()) SendDispatcherStop();
      break;
    case msg::kTurnOver:
      waitingToContinue = true;
      SetLocalStatus(ReplicatedPlayer::STATUS_INGAME_READY_CONTINUE);
      break;
    case EVENT_NETWORK_HOST_MIGRATION_END:
      isHost = session_.IsHosting();
      if (trace_) trace_->Migrated(isHost, CountConnected());
      WatchHost(0);
      break;
    case kStatusObjectDue:
      if (session_.IsLocalHost() && !StatusObjectCreated()) CreateStatusObject();
      break;
    case kNitroGained:
      nitroGained += message.data.AsFloat();
      break;
    case msg::kNitroUsed:
      nitroUsed += message.data.AsFloat();
      CheckNitro();
      break;
    default:
      break;
  }
}

void NetworkRace::CheckNitro() {
  if (!Online() || nitroCheckFailed) return;
  const float allowed = nitroGained + nitroAtStart;
  if (nitroUsed <= allowed * (1.0f + kNitroTolerance)) return;
  nitroCheckFailed = true;
  std::fprintf(stderr, "Velvane 2: leaving the network race: nitro used %.3f, gained %.3f with %.3f at the start\n",
               double(nitroUsed), double(nitroGained), double(nitroAtStart));
  group_->DropAllConnections();
}

// ---- what the remote participants ask ---------------------------------------------

RemotePlayerLink::PeerState NetworkRace::Lookup(int32_t networkId) const {
  ReplicationScope::Use use(session_.Context().replication);
  if (session_.Group().Replication().Registry(0).Disabled()) return PeerState::kMissing;
  ReplicatedPlayer* player = session_.FindPlayerByPeerId(networkId);
  if (!player) return PeerState::kMissing;
  if (!session_.IsLocalPlayer(*player) && !group_->IsPeerConnected(int32_t(player->PeerId.Get())))
    return PeerState::kConnectionLost;
  if (player->Status.Get() == ReplicatedPlayer::STATUS_INGAME_NOT_READY) return PeerState::kNotReady;
  if (!session_.IsLocalPlayer(*player) && player->Status.Get() == ReplicatedPlayer::STATUS_IN_LOBBY)
    return PeerState::kInLobby;
  return PeerState::kLive;
}

int32_t NetworkRace::StartGridSlots() const { return Track() ? Track()->startPointCount : 0; }

bool NetworkRace::StartGridSlot(int32_t index, Vector3& position, Matrix4& orientation) const {
  const RaceTrack* track = Track();
  if (!track || index < 0 || index >= track->startPointCount) return false;
  position = track->startPoints[index].position;
  orientation = track->startPoints[index].orientation;
  return true;
}

PhysicsWorld* NetworkRace::World() const { return &const_cast<NetworkRace*>(this)->RaceSession::World(); }

}  // namespace vv
