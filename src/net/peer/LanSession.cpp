/*
 * Gives a LAN session its id and decides when searches for it are answered. Host, and a peer
 * joining while this machine hosts, draw a fresh id through one helper, which hands it to the
 * replicated session, the process-wide reference and the peer group; Reset stops the answers
 * again.
 */
#include "net/peer/LanSession.h"

#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::net {

bool LanSession::Host() {
  Session::Host();
  ReplicationScope::Use use(Context().replication);
  TakeNewSessionId();
  SetProgress(SUCCESS);
  if (ReplicatedSession* state = Replicated()) state->Valid.Set(true);
  Post(EVENT_NETWORK_CREATE_SESSION_RESULT, 0, 1);
  return true;
}

void LanSession::Reset() {
  SetFlag(kFlagSessionKnown, false);
  // No machine may find a session that is being left.
  Group().SetAnswerSearches(false);
  SetProgress(IDLE);
}

void LanSession::Update(int32_t stepMs) { Session::Update(stepMs); }

void LanSession::OnPeerJoined(int32_t peerId) {
  Session::OnPeerJoined(peerId);
  if (IsHosting()) {
    ReplicationScope::Use use(Context().replication);
    TakeNewSessionId();
  }
}

void LanSession::TakeNewSessionId() {
  const uint32_t id = SessionIdRef::NewId();
  if (ReplicatedSession* state = Replicated()) {
    std::array<uint8_t, 4> bytes;
    StoreLE32(bytes.data(), id);
    state->SessionId.Set(bytes);
  }
  // The reference and the group get the id before answers are switched on, so that the first
  // search answered already finds the new one.
  SessionIdRef::Set(IdRef(), id);
  Group().SetSessionId(id);
  Group().SetAnswerSearches(true);
}

}  // namespace vv::net
