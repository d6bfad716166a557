#pragma once

// The race session of every multiplayer race, LAN and online: the race on
// this machine plus the start handshake that brings every machine to one
// start, the countdown run against the session's shared clock, the waits
// between stunt turns and after the results, the in-race status object and
// the transport's race mode. It is also the link the remote participants
// ask about their players and the start grid.
//
// The start: each machine synchronises (the race-event dispatcher joined,
// ten frames on a stable shared clock) and sets its players ready; the
// host (the in-race host) creates the in-race status object and may start.
// Once everyone is ready it posts 3009; its countdown (2010) sends the
// race-begin record 57 with the shared time, and every other machine starts its own
// countdown from that time, so that all reach race time 0 at the same
// shared time (to 10 ms).
//
//   [57][4][shared time, unsigned 32-bit, little-endian]
//
// Whom it believes: record 57 only from the machine of the in-race host or
// of the session's host.
//
// The car data exchanged during the race (car states, lights, the stunt
// recordings) is the data exchange's: its methods below are defined in its
// own files (NetworkRaceLink.cpp over NetworkRaceData), with the fields it keeps in the block
// marked for it.

#include <array>
#include <cstdint>
#include <memory>

#include "core/Timer.h"
#include "game/flow/RaceData.h"
#include "game/race/RaceSession.h"
#include "net/race/NetworkRaceData.h"
#include "net/race/NetworkRaceLink.h"
#include "net/race/NetworkRaceTrace.h"
#include "net/race/RemotePlayerLink.h"
#include "net/race/StuntRecordings.h"

namespace vv {

class GameClockSync;
class MessageQueue;
class Player;
class ReplicatedPlayer;
struct Message;

namespace net {
class PeerGroup;
class Session;
struct NetAddressBlock;
}  // namespace net

class NetworkRace : public RaceSession, public RemotePlayerLink {
 public:
  static constexpr int32_t kFrameLimit = 10;
  // Stunt watching: the clock holds while the performer's newest received
  // car time is less than this far ahead (more while already holding).
  static constexpr int32_t kStuntHoldMs = 400, kStuntHoldReleaseMs = 1000;
  // Sync frames counted on a stable clock before this machine is ready.
  static constexpr int32_t kSyncFrames = 10;
  // A machine not synchronised after this much waiting gives up.
  static constexpr int32_t kSyncGiveUpMs = 20000;
  // A client ready this long without the race's begin gives up as well,
  // counted from when every participant it can see was ready: from then
  // the host has nothing left to wait for but its own start handshake.
  // Until then (the host or another member still loading or
  // synchronising, each on its own clock after its own load) the host
  // waits, and so does the client, for at most kBeginHeldGiveUpMs in all:
  // the statuses it sees may be stale in a stuck channel.
  static constexpr int32_t kBeginGiveUpMs = 2 * kSyncGiveUpMs;
  static constexpr int32_t kBeginHeldGiveUpMs = 15 * kSyncGiveUpMs;
  // A client whose host has been unreachable this long is told the race
  // is over for it: long enough for a migration to name a new host.
  static constexpr int32_t kHostGoneMs = 3000;
  // The online waits before the countdown and between stunt turns.
  static constexpr int32_t kOnlineWaitMs = 10000;
  static constexpr int32_t kStuntCountdownMs = 4000, kRaceCountdownMs = 3000;
  // A frame catches its race clock up to the shared clock in whole, in
  // slices of at most this much race time: the sub-steps of one slice post
  // no more messages than the queue holds, and a further slice begins only
  // while at least kCatchUpQueueRoom messages would still fit (the rest
  // waits for the next frame).
  static constexpr int32_t kMostCatchUpMs = 1000;
  static constexpr int kCatchUpQueueRoom = 128;
  static constexpr uint8_t kRecordRaceBegin = 57;
  static constexpr size_t kRaceBeginSize = 6;
  static constexpr int32_t kNoTime = -999999;
  // Local nitro use may pass what was gained plus the start amount by
  // this share before the machine is taken for a cheat.
  static constexpr float kNitroTolerance = 0.01f;

  // The game's messages go to `messages` (null: the session's queue); the
  // game timer's shared clock is asked of `clock` (null: the installed
  // one); `race` holds the player records (null: the game object's).
  NetworkRace(net::Session& session, int32_t gameMode, int32_t rulesKind, const RaceData* race = nullptr,
              MessageQueue* messages = nullptr, GameClockSync* clock = nullptr);
  ~NetworkRace() override;

  // The race session's operations the network race replaces.
  int32_t Update(int32_t frameMs) override;
  void Start(int32_t replay) override;
  void Stop() override;
  void Restart(int32_t keepClock) override;
  void SetFocusParticipant(int32_t playerNumber) override;
  bool CanStart() override { return startAllowed; }
  void DrawViewExtras() override;
  bool AllReady() override;
  // BeginRace: the race-begun flag; the start allowed sends record 57 and
  // the replication deltas; the local players are racing.
  void MarkReady() override;
  bool AllReadyToContinue() override;
  void HandleMessage(const Message& message) override;

  // RemotePlayerLink.
  using RaceSession::World;
  PeerState Lookup(int32_t networkId) const override;
  int32_t StartGridSlots() const override;
  bool StartGridSlot(int32_t index, Vector3& position, Matrix4& orientation) const override;
  PhysicsWorld* World() const override;

  // The per-peer message callback: record 57 here, the rest to the data
  // exchange. Nothing while the race is a replay.
  void OnPeerMessage(const unsigned char* record, int32_t senderPeer);
  // Record 57, sent at shared time `sentAt`: believed only from the
  // machine of the host, the in-race host or (stunt turns) the performer.
  void ReceiveRaceBegin(uint32_t sentAt, int32_t senderPeer);
  // The countdown of a race begun at `sentAt`, at shared time `now`.
  void OnRaceBegin(uint32_t sentAt, uint32_t now);
  static void BuildRaceBegin(uint32_t sharedTime, unsigned char record[kRaceBeginSize]);

  // The participant's replicated player (by its network id); null when
  // none or the registry is disabled.
  ReplicatedPlayer* ReplicatedPlayerOf(const Player& participant) const;
  // The participant's player record is its machine's primary player.
  bool IsPrimary(const Player& participant) const;
  int32_t PeerIdOf(const Player& participant) const;
  // Participants not disconnected.
  int32_t CountConnected() const;
  bool Online() const { return gameMode_ == GM_ONLINE_MULTIPLAYER; }
  bool Stunt() const { return rulesKind_ == GR_STUNT; }
  bool Replay() const;
  net::Session& NetSession() const { return session_; }
  net::PeerGroup& Group() const { return *group_; }

  // ---- Data ----
  bool isHost = false;
  int32_t lastLightStateTime = 0;
  bool locallyReady = false;
  int32_t waitingTime = 0;
  int32_t syncFrames = 0;
  // This machine waited past kSyncGiveUpMs and was left out of the race.
  bool startGivenUp = false;
  // Race-frame time summed while a ready client waits for the begin: in
  // all, and since the last frame on which a participant it can see was
  // still getting ready.
  int32_t beginWaitingTime = 0;
  int32_t beginDueTime = 0;
  // The game time of this machine's frames summed while a client's host
  // is unreachable (not the race time they caught up: a starved machine's
  // frame that caught up seconds ran one network tick, and a migration
  // needs several), and whether the player was told that the host is gone.
  int32_t hostGoneTime = 0;
  bool hostGoneTold = false;
  // The player was told on the error page why the race ended for it.
  bool errorTold = false;
  // This machine began the race as a client (a migration may make it the
  // host later).
  bool startedAsClient = false;
  bool started = false;
  bool dispatcherStarted = false;
  bool startAllowed = false;
  bool waitingToContinue = false;
  bool startTimerRuns = false, turnTimerRuns = false;
  Timer waitTimer;
  bool callbackPending = true;
  float nitroGained = 0.0f, nitroUsed = 0.0f;
  float nitroAtStart = 0.0f;
  // The newest car time received of each participant's recording (by
  // player number - 1): the stunt hold compares the race clock with it.
  int32_t newestRecordedCarTime[kMaxParticipants] = {kNoTime, kNoTime, kNoTime, kNoTime,
                                                     kNoTime, kNoTime, kNoTime, kNoTime};
  // The race session's hold: its update skipped for the frame.
  bool hold = false;
  // The watcher waits for the stream: the hold, as the in-game flow is told.
  bool buffering = false;
  // Every connection was closed on a nitro use no machine could have.
  bool nitroCheckFailed = false;
  // The shared time at which the race clock passes zero, once the
  // countdown has begun on the shared clock.
  bool sharedZeroKnown = false;
  uint32_t sharedZero = 0;

  // ---- The data exchange (its own files) ----
  // The car data of this frame, once the race has begun, under the
  // transport lock the caller holds.
  void SendRaceData();
  // Records 103 to 114 from a peer.
  void ReceiveRaceData(const unsigned char* record, int32_t senderPeer);
  // The car-state streams of the local participants with a view on the
  // connection of each remote primary player, and off again.
  void RegisterStateStreams();
  void UnregisterStateStreams();
  // Fields of the data exchange: made at the first start or record, over
  // the session and peer group of the race.
  NetworkRaceData& DataExchange();
  std::unique_ptr<NetworkRaceLink> dataLink;
  std::unique_ptr<ReplayStuntRecordings> stuntRecordings;
  std::unique_ptr<NetworkRaceData> dataExchange;
  friend class NetworkRaceLink;

 protected:
  // The shared time now, and whether this machine's shared clock follows
  // the host's closely.
  virtual uint32_t SharedTime() const;
  virtual bool SharedClockStable() const;
  // Posts a game message.
  void Post(int32_t id, int32_t argument = 0);

 private:
  static void Listen(const unsigned char* record, int32_t senderId, const net::NetAddressBlock& sender, void* user);
  static void OnMessage(const Message& message, void* user);
  static void OnRaceEvent(const Message& message, void* user);
  static void OnMenuMessage(const Message& message, void* user);

  // Each frame's steps around the race session's own update.
  void StuntHold(int32_t& frameMs);
  void SetBuffering(bool waiting);
  void KeepToSharedClock(int32_t& frameMs, uint32_t sharedNow);
  void RunRace(int32_t frameMs);
  void HostStep();
  void ExchangeData();
  void PreStartSync();
  void GiveUpStart();
  void WaitForBegin(int32_t frameMs);
  bool BeginHeld() const;
  void AfterUpdate(int32_t frameMs, int32_t ownMs);
  void WatchHost(int32_t ownMs);
  void OnlineWaits();
  // The dispatcher's record 117: processed here and sent to every peer.
  void SendDispatcherStop();
  void SetTransportRaceMode(bool race);
  void SetLocalStatus(uint32_t status);
  void CreateStatusObject();
  bool StatusObjectCreated() const;
  bool IsRaceBeginSender(int32_t peerId) const;
  void RegisterCallback();
  void RemoveCallback();
  void CheckNitro();
  const RaceData* Players() const;
  Player* StuntPerformer() const;

  net::Session& session_;
  net::PeerGroup* group_;
  int32_t gameMode_;
  int32_t rulesKind_;
  const RaceData* race_;
  MessageQueue* messages_;
  GameClockSync* clock_;
  bool dispatcherReceiver_ = false;
  // Tests that compare machines read what the race did here.
  std::unique_ptr<NetworkRaceTrace> trace_;
};

}  // namespace vv
