#pragma once

// What a session player needs of the session it belongs to. A player
// finds it through its network context: the context's session part when
// that implements it (tests), else an adapter over the context's Session.
// Connections are the peer group's, reached directly.

#include <cstdint>

#include "script/Lua.h"

namespace vv {

class MessageQueue;
class NetContext;
class ReplicatedPlayer;
class ReplicatedSession;
class SessionPlayer;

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

  // The voice manager's voice player of a player: made and added to the
  // manager's lists (false without a manager), taken out and destroyed,
  // and pushed to a script as a "VoiceManagerPlayer" object (nil when the
  // manager has none for it).
  virtual bool AttachVoicePlayer(SessionPlayer&) { return false; }
  virtual void DetachVoicePlayer(SessionPlayer&) {}
  virtual void PushVoicePlayer(lua_State* L, SessionPlayer&) { lua_pushnil(L); }
};

// What a voice manager offers scripts of its voice players; the session's
// voice manager may implement it beside its own interface.
class SessionVoicePlayers {
 public:
  virtual ~SessionVoicePlayers() = default;
  // The player's voice player as a "VoiceManagerPlayer" script object, or
  // nil.
  virtual void PushVoicePlayer(lua_State* L, ReplicatedPlayer& player) = 0;
};

// The site of the context's session (null without one). An adapter is
// kept per thread, so the pointer serves until the next call there.
SessionPlayerSite* FindSessionPlayerSite(NetContext& context);

}  // namespace vv
