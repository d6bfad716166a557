#pragma once

// What the session reaches of the online layer, which stands above the
// network: the voice manager (players attached and detached, voice
// records handed over), the online players list (users kicked from the
// game) and the presence login (the profile id that names a logged-in
// user). Start-up installs the online layer's objects; tests install their
// own. Each may stay null: no voice, nobody kicked, nobody logged in.

#include <cstdint>

#include "script/Lua.h"

namespace vv {
class ReplicatedPlayer;
class SessionPlayer;
class VoicePlayer;
}  // namespace vv

namespace vv::net {

class SessionVoiceManager {
 public:
  virtual ~SessionVoiceManager() = default;
  // The voice player of a player: made and added to the manager's lists,
  // or null; taken out and destroyed; pushed to a script as a
  // "VoiceManagerPlayer" object (nil for null).
  virtual VoicePlayer* AttachPlayer(SessionPlayer& player) = 0;
  virtual void DetachPlayer(SessionPlayer& player, VoicePlayer* voicePlayer) = 0;
  virtual void PushVoicePlayer(lua_State* L, VoicePlayer* voicePlayer) = 0;
  // The manager itself as a "VoiceManager" object (what the network's
  // GetVoiceManager gives scripts); nil where the manager has no script
  // face.
  virtual void PushManager(lua_State* L) { lua_pushnil(L); }
  // A voice record (22) heard from a peer (or forwarded by the host).
  virtual void OnVoiceRecord(const unsigned char* record, int32_t sourcePeer) = 0;
  // Whether a voice layer plays voices at all.
  virtual bool HasVoiceLayer() const { return true; }
  // The session's voice is switched off.
  virtual bool VoiceOff() const { return false; }
  // Whether the peer of that id talks now.
  virtual bool IsPeerTalking(int32_t /*peerId*/) const { return false; }
};

class SessionPlayersList {
 public:
  virtual ~SessionPlayersList() = default;
  // The list has a record of the user with its kicked flag set.
  virtual bool IsKicked(uint64_t userId) const = 0;
  // The flag of a record that a kick vote against the user was started in
  // this race: set, whether the user's record has it, and cleared for
  // every record at a race start.
  virtual void SetTriedKickThisRace(uint64_t /*userId*/) {}
  virtual bool TriedKickThisRace(uint64_t /*userId*/) const { return false; }
  virtual void ClearTriedKickThisRace() {}
  // A player of an online session whose user id changed: the list
  // remembers it.
  virtual void AddSessionPlayer(ReplicatedPlayer&) {}
};

class SessionPresence {
 public:
  virtual ~SessionPresence() = default;
  virtual bool LoggedIn() const = 0;
  virtual int32_t ProfileId() const = 0;
};

struct SessionServices {
  SessionVoiceManager* voice = nullptr;
  SessionPlayersList* playersList = nullptr;
  SessionPresence* presence = nullptr;
};

}  // namespace vv::net
