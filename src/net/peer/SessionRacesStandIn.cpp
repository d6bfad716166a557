// Stand-in: the session's race list and kick vote until the LAN lobby's
// own (with the race counts, the host's registry and the vote) replaces
// this file. The list is the replicated session's `Races`, indices from 1.

#include "net/peer/Session.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::net {

bool Session::AddRace(int32_t index) {
  ReplicatedSession* state = Replicated();
  if (!state) return false;
  auto* race = new ReplicatedRaceInfo;
  ReplicatedHandle hold(race);
  return index == 0 ? state->Races.PushBack(race) : state->Races.Insert(index - 1, race);
}

void Session::MoveRaceUp(int32_t index) {
  ReplicatedSession* state = Replicated();
  if (!state || index < 2 || index > state->Races.Size()) return;
  ReplicatedHandle race(state->Races.Get(index - 1));
  state->Races.Erase(index - 1);
  state->Races.Insert(index - 2, race.Get());
}

void Session::MoveRaceDown(int32_t index) {
  ReplicatedSession* state = Replicated();
  if (!state || index < 1 || index >= state->Races.Size()) return;
  MoveRaceUp(index + 1);
}

void Session::DeleteRace(int32_t index) {
  ReplicatedSession* state = Replicated();
  if (state && index >= 1 && index <= state->Races.Size()) state->Races.Erase(index - 1);
}

void Session::ClearAllRaces() {
  if (ReplicatedSession* state = Replicated()) state->Races.Clear();
}

int32_t Session::GetNumRaces() {
  ReplicatedSession* state = Replicated();
  return state ? state->Races.Size() : 0;
}

ReplicatedRaceInfo* Session::GetRace(int32_t index) {
  ReplicatedSession* state = Replicated();
  return state ? dynamic_cast<ReplicatedRaceInfo*>(state->Races.Get(index - 1)) : nullptr;
}

void Session::StartKickVote(uint64_t) {}

}  // namespace vv::net
