/*
 * Finds the session side that a player talks to. A session part that implements SessionPlayerSite
 * is used as it is; otherwise an adapter passes the calls on to the context's net::Session and its
 * services.
 */
#include "net/peer/SessionPlayerSite.h"

#include "net/NetContext.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayer.h"

namespace vv {

namespace {

// The session's side of its players, through the session's own calls and
// the online services it was given.
class SessionAdapter : public SessionPlayerSite {
 public:
  // Set by FindSessionPlayerSite before the adapter is handed out; the methods use it without a
  // null test.
  net::Session* session = nullptr;

  bool IsHost() const override { return session->IsHosting(); }
  bool IsGameSpy() const override { return session->IsGameSpy(); }
  ReplicatedSession* Replicated() override { return session->Replicated(); }
  MessageQueue* Messages() override { return session->Messages(); }
  bool IsUserKicked(const uint8_t* userId) override {
    // Without a players list no user counts as kicked.
    const net::SessionPlayersList* list = session->Services().playersList;
    return list && list->IsKicked(net::Session::UserIdOf(userId));
  }
  bool AttachVoicePlayer(SessionPlayer& player) override {
    net::SessionVoiceManager* voice = session->Services().voice;
    if (!voice) return false;
    voice->AttachPlayer(player);
    return true;
  }
  void DetachVoicePlayer(SessionPlayer& player) override {
    if (net::SessionVoiceManager* voice = session->Services().voice) voice->DetachPlayer(player);
  }
  void PushVoicePlayer(lua_State* L, SessionPlayer& player) override {
    if (auto* players = dynamic_cast<SessionVoicePlayers*>(session->Services().voice))
      players->PushVoicePlayer(L, player);
    else
      lua_pushnil(L);
  }
};

}  // namespace

SessionPlayerSite* FindSessionPlayerSite(NetContext& context) {
  if (auto* own = dynamic_cast<SessionPlayerSite*>(context.session)) return own;
  net::Session* session = net::Session::Of(context);
  if (!session) return nullptr;
  // Each thread has one adapter, aimed anew on each call. The caller does not own it and should
  // not keep it: a later call on the same thread for another context redirects the same object.
  thread_local SessionAdapter adapter;
  adapter.session = session;
  return &adapter;
}

}  // namespace vv
