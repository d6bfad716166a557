/*
 * Answers a session list's questions about its selected entry by reading the replicated session
 * behind it. Each getter looks the selection up afresh and falls back to an empty name or zero, so
 * callers need no check of their own.
 */
#include "net/peer/ReplicatedSessionList.h"

#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::net {

// The cast gives null both for no selection and for an entry of another type, so one null test
// covers both.
ReplicatedSession* ReplicatedSessionList::Selection() { return dynamic_cast<ReplicatedSession*>(GetSessionInfo()); }

std::u16string ReplicatedSessionList::GetSessionName() {
  ReplicatedSession* session = Selection();
  return session ? session->SessionName.Get() : std::u16string();
}

int32_t ReplicatedSessionList::GetTrackNum() {
  ReplicatedSession* session = Selection();
  if (!session) return 0;
  // Held until the return, so it covers finding the race as well as reading its stage number.
  ReplicationScope::Use use(Context().replication);
  ReplicatedRaceInfo* race = session->NextRaceInfo();
  return race ? int32_t(race->StageNr.Get()) : 0;
}

int32_t ReplicatedSessionList::GetMaxPublicSlots() {
  ReplicatedSession* session = Selection();
  return session ? int32_t(session->MaxPublicSlots.Get()) : 0;
}

int32_t ReplicatedSessionList::GetMaxPrivateSlots() {
  ReplicatedSession* session = Selection();
  return session ? int32_t(session->MaxPrivateSlots.Get()) : 0;
}

int32_t ReplicatedSessionList::GetPublicFilledSlots() {
  ReplicatedSession* session = Selection();
  return session ? int32_t(session->FilledPublicSlots.Get()) : 0;
}

int32_t ReplicatedSessionList::GetPrivateFilledSlots() {
  ReplicatedSession* session = Selection();
  return session ? int32_t(session->FilledPrivateSlots.Get()) : 0;
}

}  // namespace vv::net
