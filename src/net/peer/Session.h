#pragma once

// The multiplayer session of this machine: its players, the list of
// races, the race start and end, the kick vote, and the link between the
// game and the peer group. The shared state lives in one replicated
// session object (registry 0) that the host owns and every member sees;
// the Session itself is local. One session at a time per network context
// (the program's is the current session of scripts and the game).
//
// The host admits joiners (CanAcceptJoin behind the group's join judges),
// gives each joining user a player and a colour when the group commits the
// new peer, and answers the joiner with record 52:
//
//   [52][11][slots given][four 2-byte indices into Players]
//   [registry-0 id of the replicated session, 2]
//
// Whom the session believes: record 52 only from the host and only while
// this machine waits for its answer; a voice record (22) is forwarded by
// the host only when its user id belongs to a player of the sending peer;
// replicated players and the objects they name are written by their own
// machine, except the fields only the host writes (see SessionTrust.h).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/MersenneTwister.h"
#include "game/replication/ReplicatedHandle.h"
#include "net/NetworkParts.h"
#include "net/peer/SessionIdRef.h"
#include "net/peer/SessionListener.h"
#include "net/peer/SessionResults.h"
#include "net/peer/SessionPlayerSite.h"
#include "net/peer/SessionServices.h"
#include "net/transport/NetAddressBlock.h"
#include "script/ClassBind.h"

namespace vv {
class MessageQueue;
class NetContext;
class ReplicatedPlayer;
class ReplicatedRaceInfo;
class ReplicatedSession;
struct Message;
struct ScriptRegistration;
}  // namespace vv

namespace vv::net {

class PeerGroup;
class SessionTextChat;
class SessionTrust;
class TextChat;

class Session : public NetSessionPart, public SessionPlayerSite, public ClassBind {
 public:
  enum Progress : int32_t {
    IDLE = 0,
    CREATING = 1,
    DELETING = 2,
    JOINING = 3,
    FAILED = 4,
    STARTING = 5,
    SUCCESS = 6,
    NET_ERROR = 7,
  };
  // The first flags byte.
  static constexpr uint8_t kFlagHost = 0x01;
  static constexpr uint8_t kFlagSessionKnown = 0x02;
  static constexpr uint8_t kFlagOldSessionIdInverted = 0x04;
  static constexpr uint8_t kFlagRaceRunning = 0x08;
  static constexpr uint8_t kFlagRaceEnded = 0x10;
  static constexpr uint8_t kFlagNextRaceChanged = 0x20;
  static constexpr uint8_t kFlagPrimaryInSession = 0x40;
  static constexpr uint8_t kFlagSettingsChanged = 0x80;
  // The second flags byte.
  static constexpr uint8_t kFlagCarClassChanged = 0x01;

  // The player word of the session's game messages.
  static constexpr int32_t kNoPlayer = 0xFFFF;
  static constexpr int kMaxJoiners = 4;
  // The player pool's size: a join that would pass it is refused.
  static constexpr int kMaxPlayers = 8;
  static constexpr int kPlayerReadyEntries = 8;
  static constexpr int32_t kLeaveAfterUpdates = 5;
  static constexpr int32_t kScriptJoinTimeoutMs = 10000;
  static constexpr int32_t kDefaultJoinTimeoutMs = 30000;
  static constexpr int32_t kDedicatedWaitMs = 60000;
  static constexpr int32_t kDedicatedDefaultPlayers = 8;
  static constexpr uint8_t kRecordVoice = 22;
  static constexpr uint8_t kRecordSessionAnswer = 52;
  static constexpr uint8_t kRecordRaceStart = 53;
  static constexpr size_t kSessionAnswerSize = 13;
  // Record 22: [22][length][user id, 8][flags][peer id, 4]; the host
  // forwards it when flag bit 2 is set, to every member with bit 3, else to
  // the peer it names.
  static constexpr uint8_t kVoiceRecordPayload = 13;
  static constexpr uint8_t kVoiceForward = 0x04;
  static constexpr uint8_t kVoiceForwardAll = 0x08;
  // Join request offsets.
  static constexpr size_t kRequestPlayers = 30;
  static constexpr size_t kRequestUsers = 31;
  static constexpr size_t kRequestNoTarget = 63;
  static constexpr size_t kRequestDigest = 67;
  // Player colours: 64 for colour slot 0, 65 + j for slot j (65 unused).
  static constexpr uint8_t kFirstColor = 64;
  static constexpr int kColorSlots = 8;

  // Becomes the context's session and takes a reference on its peer group.
  // Game messages go to `messages`, or to the program's queue when null.
  explicit Session(NetContext& context, MessageQueue* messages = nullptr);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The 24 operations, in slot order.
  ~Session() override;
  virtual void AddLuaMethods(ScriptRegistration** tables, int& count);
  virtual bool Host();
  void Reset() override;
  virtual bool JoinFromCommandLine();
  virtual int32_t GetProgress() const { return progress_; }
  void Update(int32_t stepMs) override;
  virtual bool StartRace();
  virtual void EndRace();
  virtual void OnMessage(const unsigned char* record, int32_t sourcePeer);
  bool IsLive() const override { return false; }
  bool IsGameSpy() const override { return false; }
  virtual void KickPlayer(uint64_t userId);
  virtual void UnKickPlayer(uint64_t /*userId*/) {}
  virtual void RefreshPoints() {}
  virtual void OnJoinFinished(bool /*ok*/) {}
  virtual ReplicatedPlayer* CreatePlayer();
  virtual void ClearRaceFlags();
  virtual bool CanAcceptJoin(const unsigned char* request, uint8_t* slotKinds);
  virtual void OnPeerJoined(int32_t peerId);
  virtual void OnRaceStart(const unsigned char* record, int32_t sourcePeer);
  virtual void OnSessionReplicated();
  virtual void OnRacesChanged();
  virtual void OnPlayerChanged(ReplicatedPlayer& player);

  // --- the races, the race start and the kick vote -------------------
  enum GameType : int32_t {
    GAMETYPE_TOURNAMENT_RACE = 0,
    GAMETYPE_TOURNAMENT_DERBY = 1,
    GAMETYPE_STUNT = 2,
    GAMETYPE_TOURNAMENT = 3,
    GAMETYPE_RACE = 4,
    GAMETYPE_PONGRACE = 5,
    GAMETYPE_DERBY_WRECKING = 6,
    GAMETYPE_DERBY_LMS = 7,
    GAMETYPE_DERBY_FRAG = 8,
    GAMETYPE_ARCADE_ADVENTURE = 9,
    GAMETYPE_HUNTER_PREY = 10,
  };
  enum VoteChoice : uint32_t { VOTE_NOTVOTED = 0, VOTE_NO = 1, VOTE_YES = 2 };
  static constexpr int32_t kKickVoteWaitMs = 20000;
  // Record 53: [53][18][start argument, 2][UTC date and time as eight
  // little-endian 16-bit fields: year, month, weekday, day, hour, minute,
  // second, millisecond].
  static constexpr uint8_t kRaceStartPayload = 18;
  static constexpr uint16_t kRaceStartArgument = 300;
  static constexpr size_t kRaceStartSize = 20;
  // The schedule's make-up: counts by kind, each also as a percentage of
  // the races, and the display type and server variant it comes to.
  struct RaceTypeCounts {
    int32_t races = 0, normal = 0, pong = 0;
    int32_t derbies = 0, wrecking = 0, lastManStanding = 0, frag = 0, hunterPrey = 0;
    int32_t stunts = 0;
    int32_t racePercent = 0, derbyPercent = 0, stuntPercent = 0;
    int32_t displayType = 2;
    int32_t variant = 6;
  };

  // The race list; indices count from 1, as scripts give them. AddRace
  // without an index appends; false when the list is full or the index
  // is outside it.
  bool AddRace(int32_t index = 0);
  void MoveRaceUp(int32_t index);
  void MoveRaceDown(int32_t index);
  void DeleteRace(int32_t index);
  void ClearAllRaces();
  int32_t GetNumRaces();
  ReplicatedRaceInfo* GetRace(int32_t index);
  RaceTypeCounts CountRaceTypes();
  void ComputeAverageSkill();
  void StartKickVote(uint64_t userId);
  // A game type's server game type and variant (-1 for none); values of no
  // game type leave both as they are.
  static void GameTypeToServerKeys(int32_t gameType, int32_t& serverType, int32_t& variant);
  static int32_t GameTypeFromServerVariant(int32_t variant);
  // Record 53 for a race started at that UTC time (seconds and
  // milliseconds since the epoch).
  static void BuildRaceStart(int64_t utcSeconds, int32_t milliseconds, unsigned char* record);

  // The session's text chat, listening for the session's whole life.
  TextChat& GetTextChat();
  // The class "SessionClass" (and "TextChat"); binds the context's current
  // session again as the global "Session" (a new script state).
  static void RegisterScriptClass(lua_State* L, NetContext& context);
  // Clears the flag that tells scripts the settings changed; true when it
  // was set.
  bool TakeSettingsChanged();
  bool TakeCarClassChanged();
  void SetOldSessionId(bool use) { SetFlag(kFlagOldSessionIdInverted, !use); }

  // The network tick's question: the session has left (progress IDLE).
  bool Idle() const override { return progress_ == IDLE; }

  // Joins the session at `target`; 0 as the session id when it is not
  // known (it arrives with the replicated session).
  bool Join(const NetAddressBlock& target, uint32_t sessionId, int32_t timeoutMs);
  // The join time-out of the command line: "-join_timeout" seconds, 30,000
  // ms when absent, 0 or not a number.
  int32_t CommandLineJoinTimeoutMs() const;
  // How long a kick vote waits for its last voters: "-kick_vote_wait"
  // seconds, kKickVoteWaitMs when absent, 0 or not a number (tests whose
  // machines are starved give the voters' keys the time they need).
  int32_t KickVoteWaitMs() const;
  bool IsDedicatedHostWaiting() const;

  int32_t GetNumPlayers();
  ReplicatedPlayer* GetPlayer(int32_t i);
  int32_t FindPlayerIndex(uint64_t userId);
  ReplicatedPlayer* FindPlayerByPeerId(int32_t peerId);
  ReplicatedPlayer* FindPlayerByUserId(uint64_t userId);
  void DeletePlayer(int32_t index);
  void MarkDisconnected();
  // The replicated session's in-race host is this machine's first local
  // player.
  bool IsLocalHost();
  bool AreListenersIdle() const;
  // The session's game-event listeners: the results tally, and the results
  // log with "-exportstats". Tests add listeners of their own.
  void AddListener(std::unique_ptr<SessionListener> listener);
  const std::vector<std::unique_ptr<SessionListener>>& Listeners() const { return listeners_; }
  // Where the listeners read the race that ran (the program's game unless
  // set).
  const SessionResultsGame& ResultsGame() const { return resultsGame_; }
  void SetResultsGame(SessionResultsGame game) { resultsGame_ = std::move(game); }
  // The network race's end on this machine: ends the running race once, as
  // game message 7022 does; nothing when no race runs.
  void OnNetworkRaceEnd();
  // The first local player, null before the session has one.
  ReplicatedPlayer* PrimaryPlayer();
  bool IsLocalPlayer(const ReplicatedPlayer& player) const;

  void AddInvitedUser(uint64_t userId);
  void RemoveInvitedUser(uint64_t userId);
  bool IsInvitedUser(uint64_t userId) const;

  // The 87 bytes of record 7 this machine opens its join with.
  void BuildJoinRequest(unsigned char* request) const;
  // The user id this machine joins with: the presence's profile id when
  // logged in (sign-extended), else the LAN user id.
  uint64_t JoiningUserId() const;
  uint64_t LocalUserId() const override { return JoiningUserId(); }
  // The first adapter's six bytes with the low 16 bits of the machine id
  // in the two spare bytes, so that two instances on one machine differ.
  static uint64_t LanUserId(const NetContext& context);
  // Between a 64-bit user id and the 8 bytes of a replicated user id
  // (memory order, little-endian).
  static uint64_t UserIdOf(const uint8_t bytes[8]);
  static void StoreUserId(uint64_t userId, uint8_t bytes[8]);
  // The colour slot of a colour value (-1 for a value of no slot), and
  // back: slot 0 is 64, slot j from 1 to 7 is 65 + j.
  static int ColorSlot(uint8_t color) {
    if (color == kFirstColor) return 0;
    const int slot = int(color) - kFirstColor - 1;
    return slot >= 1 && slot < kColorSlots ? slot : -1;
  }
  static uint8_t SlotColor(int slot) { return uint8_t(slot == 0 ? kFirstColor : kFirstColor + 1 + slot); }
  // A command-line number as the C library reads it, clamped to 32 bits;
  // anything else reads as 0.
  static int32_t ReadNumber(const char* text);
  static std::array<uint8_t, NetAddressBlock::kSize> AddressBytes(const NetAddressBlock& block);

  // The session of the context whose replicated objects are current on
  // this thread, else the program's; null when none runs.
  static Session* Current();
  static Session* Of(const NetContext& context);

  NetContext& Context() { return context_; }
  PeerGroup& Group() { return *group_; }
  // The replicated session (the host's own, or the one record 52 named).
  ReplicatedSession* Replicated() override;
  std::vector<ReplicatedPlayer*>& LocalPlayers() { return localPlayers_; }
  bool IsHosting() const { return (flags_ & kFlagHost) != 0; }
  uint8_t Flags() const { return flags_; }
  uint8_t Flags2() const { return flags2_; }
  int32_t HostedMs() const { return hostedMs_; }
  int32_t KickVoteMs() const { return kickVoteMs_; }
  MersenneTwister& Random() { return random_; }

  const SessionServices& Services() const { return services_; }
  void SetServices(const SessionServices& services) { services_ = services; }
  // What start-up installs for every new session.
  static void SetDefaultServices(const SessionServices& services);
  static SessionServices DefaultServices();
  MessageQueue* Messages() override;

  // What the session's players need of it.
  bool IsHost() const override { return IsHosting(); }
  bool IsUserKicked(const uint8_t* userId) override;
  void AddOnlinePlayer(SessionPlayer& player) override;
  VoicePlayer* AttachVoicePlayer(SessionPlayer& player) override;
  void DetachVoicePlayer(SessionPlayer& player, VoicePlayer* voicePlayer) override;
  void PushVoicePlayer(lua_State* L, VoicePlayer* voicePlayer) override;

 protected:
  // A game message of this session (player 0xFFFF); `now` delivers it at
  // once instead of queueing it.
  void Post(int32_t id, int32_t argument, int32_t data, bool now = false);
  void SetProgress(int32_t progress) { progress_ = progress; }
  void SetFlag(uint8_t bit, bool on) { flags_ = uint8_t(on ? flags_ | bit : flags_ & ~bit); }
  SessionIdRef& IdRef() { return sessionIdRef_; }
  const SessionIdRef& IdRef() const { return sessionIdRef_; }
  // What the races and the kick vote add: the vote's evaluation, the
  // average skill and the race counts.
  virtual void EvaluateKickVote();
  virtual void RecountSkill();
  virtual void RecountRaces();

 private:
  // A command-line option in seconds as milliseconds; `defaultMs` when it
  // is absent, not positive or not a number.
  int32_t CommandLineSecondsMs(const char* option, int32_t defaultMs) const;
  static void Listen(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender, void* user);
  static void Judge(const unsigned char* request, bool* accept, void* user);
  static void PeerAdded(int32_t peerId, void* user);
  static void PeerRemoved(int32_t peerId, void* user);
  static void DescribeSession(size_t* length, size_t capacity, unsigned char* buffer, void* user);
  static void OnGameMessage(const Message& message, void* user);
  static void PlayerChanged(ReplicatedObject& object, void* user);
  static void RacesChanged(ReplicatedObject& object, void* user);

  void Subscribe();
  void Unsubscribe();
  void HostUpdate(int32_t stepMs);
  void OnSessionAnswer(const unsigned char* record, int32_t sourcePeer);
  void OnVoiceRecord(const unsigned char* record, int32_t sourcePeer);
  void CommitAddition(int32_t peerId);
  void CommitRemoval(int32_t peerId);
  void DeletePlayersOf(int32_t peerId);
  void KeepIngameHost(ReplicatedSession& state);
  bool HoldsPrivateSlot(const ReplicatedPlayer& player) const;
  void SetPrivateSlot(ReplicatedPlayer& player, bool on);
  // Makes the player the local player of that index: local flag, primary
  // for index 0, 7003 at once, voice attached, Valid.
  void MakeLocal(ReplicatedPlayer& player, int32_t index);
  void HookPlayer(ReplicatedPlayer& player);
  // Every listener's race start from record 53: its time, its argument,
  // the rated flag and the session id.
  void StartListeners(const unsigned char* record);

  // The global "Session" while the script host runs: this session, or nil.
  void BindScriptGlobal(bool bind);

  NetContext& context_;
  PeerGroup* group_ = nullptr;
  std::unique_ptr<SessionTextChat> textChat_;
  MessageQueue* messages_ = nullptr;
  SessionServices services_;
  std::unique_ptr<SessionTrust> trust_;

  std::vector<ReplicatedPlayer*> localPlayers_;
  ReplicatedHandle replicatedSession_;
  std::vector<uint64_t> invitedUsers_;
  SessionIdRef sessionIdRef_;
  MersenneTwister random_;
  // The listeners' sources outlive the listeners.
  SessionResultsGame resultsGame_;
  std::unique_ptr<SessionTallySource> tallySource_;
  std::unique_ptr<SessionLogSource> logSource_;
  std::vector<std::unique_ptr<SessionListener>> listeners_;
  int32_t progress_ = IDLE;
  uint8_t pendingSlotKinds_[kMaxJoiners] = {};
  int32_t pendingJoinerCount_ = 0;
  uint64_t pendingUserIds_[kMaxJoiners] = {};
  int32_t kickVoteMs_ = 0;
  int32_t disconnectUpdates_ = 0;
  int32_t hostedMs_ = 0;
  uint8_t flags_ = 0;
  uint8_t flags2_ = 0;
};

}  // namespace vv::net
