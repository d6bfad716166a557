#pragma once

// The session of play on the local network: a session that other machines
// find by LAN search. Its host takes a session id of its own and answers
// searches (with the session's summary) from Host until Reset; a member
// that becomes host after a migration takes a new id and answers from
// then on.

#include "net/peer/Session.h"

namespace vv::net {

class LanSession : public Session {
 public:
  using Session::Session;

  bool Host() override;
  void Reset() override;
  void Update(int32_t stepMs) override;
  void OnPeerJoined(int32_t peerId) override;

  // The session id this session holds in the process-wide set.
  const SessionIdRef& HeldSessionId() const { return IdRef(); }

 private:
  // A new id for the replicated session, the set and the group's answers.
  void TakeNewSessionId();
};

}  // namespace vv::net
