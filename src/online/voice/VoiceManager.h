#pragma once

// The one object that holds voice chat together: a voice player for every
// player of the session (this machine's and the others'), the transport's
// partner for the voice block behind each datagram, the part of the network
// tick that runs the voice, and what scripts see as "VoiceManager". This
// base keeps the two player lists and answers the questions about them; the
// codec and the audio device build on it.
//
// The transport thread, the tick and the game thread all reach the lists
// (and the codec's send ring), so every access goes through the manager's
// lock.

#include <cstdint>
#include <mutex>
#include <vector>

#include "net/NetworkParts.h"
#include "net/peer/SessionServices.h"
#include "net/transport/TransportServices.h"
#include "script/ClassBind.h"

namespace vv {

class NetContext;
class SessionPlayer;
class VoicePlayer;

class VoiceManager : public ClassBind,
                     public NetTickPart,
                     public net::NetVoiceHooks,
                     public net::SessionVoiceManager {
 public:
  VoiceManager() = default;
  // Leaves the context and its transport when installed there.
  ~VoiceManager() override;

  // Makes this the context's voice manager: the network tick runs it, from
  // its first tick on the transport hands it every datagram's voice block,
  // and it is the voice service of every session made while it stays.
  void Install(NetContext& context);
  void Uninstall();

  virtual void SetContext(void* context) { context_ = context; }
  // The network tick's share.
  void Update(int32_t elapsedMs) override;
  virtual void AddRemotePlayer(VoicePlayer* player);
  virtual void RemoveRemotePlayer(VoicePlayer* player);
  virtual void AddLocalPlayer(VoicePlayer* player);
  virtual void RemoveLocalPlayer(VoicePlayer* player);
  // The block behind a datagram to the peer; returns its length.
  size_t WriteVoiceBlock(unsigned char* out, size_t room, int32_t peerId) override;
  void ReadVoiceBlock(const unsigned char* bytes, size_t length, int32_t peerId) override;
  virtual void RecordVoiceMail(int32_t port);
  virtual void PlayVoiceMail(int32_t port);
  virtual void StopVoiceMail(int32_t /*port*/) {}
  virtual float GetVoiceMailLength() const { return 0.0f; }
  virtual bool IsVoiceMailStopped() const { return true; }
  // This machine's players first, then the others'; null without a match.
  virtual VoicePlayer* GetPlayer(uint64_t userId);
  // The first local player, whatever the port; null when there is none.
  virtual VoicePlayer* GetPlayerByPort(int32_t port);
  virtual float GetVoiceOutputVolume() const { return 0.0f; }
  virtual float GetVoiceInputVolume() const { return 0.0f; }
  virtual void OnPlayersChanged() {}

  // Record 22 from a peer: the headset and speakers flags of a remote
  // player. Records of another length, and local or unknown users, change
  // nothing.
  void OnVoiceStateMessage(const uint8_t* record, size_t length);

  // What the session asks. A record the session hands over carries its
  // own length byte.
  // A session player's voice player: made in the network's voice-player
  // pool (a ninth at once is fatal), given the player's peer and voice
  // info, and added to the local or remote list. Null, with nothing
  // added, when its own voice info cannot be made.
  VoicePlayer* AttachPlayer(SessionPlayer& player) override;
  // Out of the lists, destroyed and back to the pool.
  void DetachPlayer(SessionPlayer& player, VoicePlayer* voicePlayer) override;
  void PushVoicePlayer(lua_State* L, VoicePlayer* voicePlayer) override;
  void PushManager(lua_State* L) override;
  void OnVoiceRecord(const unsigned char* record, int32_t sourcePeer) override;
  bool HasVoiceLayer() const override { return true; }
  // Off while this machine has no player in voice chat.
  bool VoiceOff() const override;
  bool IsPeerTalking(int32_t peerId) const override;

  // Copies of the lists, taken under the lock.
  std::vector<VoicePlayer*> RemotePlayers() const;
  std::vector<VoicePlayer*> LocalPlayers() const;
  void* Context() const { return context_; }

 protected:
  // Builds the voice player in one item of the pool; the audio layers make
  // their own kind (which must fit the item).
  virtual VoicePlayer* ConstructVoicePlayer(void* memory, uint64_t userId, int32_t controllerPort, bool local);
  std::recursive_mutex& Lock() const { return lock_; }
  // Frames encoded in a network tick would otherwise wait for the next
  // tick's datagrams (the peer group hands the transport its sends before
  // the voice runs): every connection is marked for a send and the
  // transport woken, so voice leaves at the pace it is captured. The flow
  // control still spaces the datagrams.
  void SendVoiceNow();
  std::vector<VoicePlayer*>& RemoteList() { return remote_; }
  std::vector<VoicePlayer*>& LocalList() { return local_; }

 private:
  mutable std::recursive_mutex lock_;
  void* context_ = nullptr;
  NetContext* installed_ = nullptr;
  std::vector<VoicePlayer*> remote_;
  std::vector<VoicePlayer*> local_;
};

}  // namespace vv
