#include "net/peer/SessionPlayerSite.h"

#include "net/NetContext.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayer.h"

namespace vv {

bool SessionSiteAdapter::IsHost() const { return session->IsHosting(); }
bool SessionSiteAdapter::IsGameSpy() const { return session->IsGameSpy(); }
ReplicatedSession* SessionSiteAdapter::Replicated() { return session->Replicated(); }
MessageQueue* SessionSiteAdapter::Messages() { return session->Messages(); }

bool SessionSiteAdapter::IsUserKicked(const uint8_t* userId) {
  const net::SessionPlayersList* list = session->Services().playersList;
  return list && list->IsKicked(net::Session::UserIdOf(userId));
}

bool SessionSiteAdapter::AttachVoicePlayer(SessionPlayer& player) {
  net::SessionVoiceManager* voice = session->Services().voice;
  if (!voice) return false;
  voice->AttachPlayer(player);
  return true;
}

void SessionSiteAdapter::DetachVoicePlayer(SessionPlayer& player) {
  if (net::SessionVoiceManager* voice = session->Services().voice) voice->DetachPlayer(player);
}

void SessionSiteAdapter::PushVoicePlayer(lua_State* L, SessionPlayer& player) {
  if (auto* players = dynamic_cast<SessionVoicePlayers*>(session->Services().voice))
    players->PushVoicePlayer(L, player);
  else
    lua_pushnil(L);
}

SessionPlayerSite* FindSessionPlayerSite(NetContext& context, SessionSiteAdapter& adapter) {
  if (auto* own = dynamic_cast<SessionPlayerSite*>(context.session)) return own;
  adapter.session = net::Session::Of(context);
  return adapter.session ? &adapter : nullptr;
}

}  // namespace vv
