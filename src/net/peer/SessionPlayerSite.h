#pragma once

// What a session player needs of the session it belongs to: the session
// implements it, and finds it as the network context's session part.
// Connections are the peer group's, reached directly.

#include <cstdint>

#include "script/Lua.h"

namespace vv {

class MessageQueue;
class ReplicatedSession;
class SessionPlayer;
class VoicePlayer;

class SessionPlayerSite {
 public:
  virtual ~SessionPlayerSite() = default;

  // This machine hosts the session.
  virtual bool IsHost() const = 0;
  // An online session (its players go to the online players list).
  virtual bool IsGameSpy() const = 0;
  // The session's replicated object; null until it is known.
  virtual ReplicatedSession* Replicated() = 0;
  // Where player events go (null: nowhere).
  virtual MessageQueue* Messages() = 0;

  // The online players list: whether it marks the user kicked, and a
  // player whose user id changed in an online session.
  virtual bool IsUserKicked(const uint8_t*) { return false; }
  virtual void AddOnlinePlayer(SessionPlayer&) {}

  // The user id this machine's own players go by; 0 leaves them the
  // machine-based one.
  virtual uint64_t LocalUserId() const { return 0; }

  // The voice manager's voice player for a player: made and added to the
  // manager's lists (null without a manager), taken out and destroyed, and
  // pushed to a script as a "VoiceManagerPlayer" object.
  virtual VoicePlayer* AttachVoicePlayer(SessionPlayer&) { return nullptr; }
  virtual void DetachVoicePlayer(SessionPlayer&, VoicePlayer*) {}
  virtual void PushVoicePlayer(lua_State* L, VoicePlayer*) { lua_pushnil(L); }
};

}  // namespace vv
