#pragma once

// A player of the session on this machine: the replicated player with
// what each machine keeps for itself (the local controller, the ready
// handshake with the host, the time-out after a kick, the voice player)
// and the events of players joining, getting ready and leaving. Objects
// come from the network's player pool of eight; a ninth in use at once is
// fatal.
//
// The machine that creates a player (the session: its local players and,
// on the host, the joiners') also makes and registers its voice info and
// user data; a copy made from another machine's creation record takes the
// handles of those from the body, so that no two machines hand out the
// same ids.

#include <cstdint>
#include <new>

#include "net/replication/ReplicatedPlayer.h"

namespace vv::net {
class PeerGroup;
}

namespace vv {

class NetContext;
class ObjectPool;
class ReplicatedSession;
class SessionPlayerSite;
class VoicePlayer;

class SessionPlayer : public ReplicatedPlayer {
 public:
  enum Flags : uint8_t {
    kAutoTransmission = 1 << 0,
    kLocal = 1 << 1,
    // Set and read by the session: the player holds a private slot.
    kPrivateSlot = 1 << 3,
    kVoiceAttached = 1 << 4,
    kReadyPending = 1 << 6,
    kNotReadyPending = 1 << 7,
  };
  static constexpr int32_t kKickTimeoutMs = 2000;

  // A player from the context's pool, with Reset's defaults but neither
  // voice info nor user data yet (Reset makes them).
  static SessionPlayer* Create(NetContext& context);
  // Makes the context's players the class of creation records of type
  // code 3 in its replication scope.
  static void InstallClass(NetContext& context);

  // Posts 7016 with the name; detaches the voice player.
  ~SessionPlayer() override;

  void AddScriptMethodTables(ScriptRegistration** lists, int& count) override;
  // The change hook: the session's callback, then the player's own
  // events (7017, the kick timer, 7018, the online players list).
  void ChangeHook() override;

  // The defaults of a new player, every member marked changed; makes and
  // registers a voice info and a user data in the registry and names them.
  void Reset(GameReplication* registry);
  // The kick time-out, a departed remote player's connection, a local
  // player's ready handshake.
  void Update(int32_t ms);
  // A local player leaves the group; a remote one's connection is closed.
  void Disconnect();
  // True when the player's machine can no longer be reached.
  bool IsConnectionLost();
  // The session's PlayerReady entry at the index of the player with this
  // UId; false outside the session.
  bool IsReady();
  bool IsReadyStatePending() const { return (flags & (kReadyPending | kNotReadyPending)) != 0; }
  void SetReady(bool wanted);
  void SetController(int32_t scriptNumber) { controller = scriptNumber - 1; }
  bool IsLocal() const { return (flags & kLocal) != 0; }
  // UId := this machine's user id (the adapter address with the machine id
  // in its spare bytes), marked changed.
  void GenerateUserId();

  void AttachVoicePlayer();
  void DetachVoicePlayer();
  VoicePlayer* GetVoicePlayer() const { return voicePlayer_; }
  int32_t KickTimer() const { return kickTimer_; }
  NetContext& Context() const { return context_; }

  int32_t controller = -1;
  uint8_t flags = kAutoTransmission;
  bool wantedReady = false;

  // Storage from the context's pool (the pool is remembered in front of
  // the object, so a delete through any base returns it there).
  static void* operator new(size_t size, ObjectPool& pool);
  static void operator delete(void* object, ObjectPool& pool);
  static void operator delete(void* object);

 private:
  explicit SessionPlayer(NetContext& context) : context_(context) {}
  SessionPlayerSite* Site() const;
  net::PeerGroup* Group() const;
  void PostEvent(int32_t id, int32_t argument, const void* data);
  // The player's index in the session's Players, by UId; -1 when absent.
  int32_t SessionIndex(ReplicatedSession& session);

  NetContext& context_;
  int32_t kickTimer_ = 0;
  VoicePlayer* voicePlayer_ = nullptr;
};

}  // namespace vv
