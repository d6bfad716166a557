// Records of replicated objects as peers might send them: creations
// (records 45 and 29), full bodies (28) and deltas (46) with any registry byte, id, type
// code and body, into the two registries of a machine that holds an object
// of every class, with deltas, catch-ups, sweeps and a disabled race
// registry between them; then the whole input as a body applied to an
// object of every class. Crashes, leaks, more than 128 live objects and
// arrays beyond 64 elements are faults.
//
// Input: records, each an op byte (bits 0-1 the type 28, 29, 45 or 46,
// bits 2-4 the sending peer, bits 5-7 what the machine does afterwards),
// a payload length and that many payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzTarget.h"
#include "game/replication/ReplicationScope.h"
#include "game/rules/ReplicatedStuntScores.h"
#include "net/replication/ReplicationLoopback.h"
#include "net/replication/ReplicationRegistry.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kTypes[] = {28, 29, 45, 46};

struct HostIsPeerOne : vv::ReplicationWriterPolicy {
  bool IsHost(int32_t, uint32_t peer) const override { return peer == 1; }
};

void Check(vv::ReplicatedObject* object) {
  if (auto* q = dynamic_cast<vv::ReplicatedStuntPlayerScore*>(object))
    if (q->BoolArray.Size() > 64 || q->Valid.Size() > 64) __builtin_trap();
  if (auto* r = dynamic_cast<vv::ReplicatedStuntRound*>(object))
    if (r->Players.Size() > 64) __builtin_trap();
  if (auto* s = dynamic_cast<vv::ReplicatedStuntScore*>(object))
    if (s->Rounds.Size() > 64) __builtin_trap();
}

// A machine with a small stunt tree in the race registry and one object
// of every class in the session registry.
struct Machine {
  explicit Machine(vv::ReplicationLoopback& loopback, uint32_t peer)
      : link(loopback, peer, scope), session((vv::ReplicationScope::MakeCurrent(&scope), 0), link), race(1, link) {
    for (vv::ReplicationRegistry* r : {&session, &race}) {
      r->SetWriterPolicy(&policy);
      link.Listen(*r);
    }
    auto* score = new vv::ReplicatedStuntScore;
    race.Add(*score, vv::ReplicatedStuntScore::kId, false);
    auto* round = new vv::ReplicatedStuntRound;
    race.Add(*round, vv::GameReplication::kNextFreeId, false);
    score->Rounds.PushBack(round);
    auto* player = new vv::ReplicatedStuntPlayerScore;
    race.Add(*player, vv::GameReplication::kNextFreeId, false);
    player->Valid.Resize(3);
    round->Players.PushBack(player);
    vv::ReplicatedObject* everyClass[] = {new vv::ReplicatedStuntScore, new vv::ReplicatedStuntRound,
                                          new vv::ReplicatedStuntPlayerScore};
    for (vv::ReplicatedObject* object : everyClass)
      if (!session.Add(*object, vv::GameReplication::kNextFreeId, false)) delete object;
    vv::ReplicationScope::MakeCurrent(nullptr);
  }
  HostIsPeerOne policy;
  vv::ReplicationScope scope;
  vv::ReplicationLoopback::Machine link;
  vv::ReplicationRegistry session;
  vv::ReplicationRegistry race;
};

void Act(Machine& m, int action) {
  vv::ReplicationScope::Use use(m.scope);
  switch (action) {
    case 1: m.session.SendDeltas(); m.race.SendDeltas(); break;
    case 2: m.session.SendAllTo(2); break;
    case 3: m.race.Disable(); m.race.Enable(); break;
    case 4: m.scope.DeleteUnreferenced(); break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The catch-up of a host's session and race registries, as a joiner gets
  // it, then the deltas of a few edits.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    vv::ReplicationLoopback loopback;
    Machine host(loopback, 1);
    host.session.SendAllTo(2);
    host.race.SendAllTo(2);
    {
      vv::ReplicationScope::Use use(host.scope);
      auto* score = static_cast<vv::ReplicatedStuntScore*>(host.race.FindById(vv::ReplicatedStuntScore::kId));
      auto* player = static_cast<vv::ReplicatedStuntPlayerScore*>(
          static_cast<vv::ReplicatedStuntRound*>(score->Rounds.Get(0))->Players.Get(0));
      player->Points.Set(40);
      player->BoolArray.Resize(10);
      player->BoolArray.Set(3, true);
      host.race.SendDeltas();
    }
    Bytes input;
    for (const auto& r : loopback.Sent()) {
      int type = 0;
      while (kTypes[type] != r.bytes[0]) ++type;
      input.push_back(uint8_t(type | 1 << 2));
      input.insert(input.end(), r.bytes + 1, r.bytes + 2 + r.bytes[1]);
    }
    return std::vector<Bytes>{input};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::ReplicationLoopback loopback;
  loopback.keepSent = false;
  Machine guest(loopback, 2);
  uint8_t record[257];
  for (size_t at = 0; at + 2 <= size;) {
    const uint8_t op = data[at];
    const uint8_t length = data[at + 1];
    at += 2;
    std::memset(record, 0, sizeof record);
    record[0] = kTypes[op & 3];
    record[1] = length;
    const size_t take = length < size - at ? length : size - at;
    std::memcpy(record + 2, data + at, take);
    at += take;
    {
      vv::ReplicationScope::Use use(guest.scope);
      guest.session.OnRecord(record, (op >> 2) & 7);
      guest.race.OnRecord(record, (op >> 2) & 7);
    }
    Act(guest, op >> 5);
    if (guest.scope.LiveCount() > vv::ReplicationScope::kMaxLive) __builtin_trap();
    for (int32_t i = 0; i < guest.scope.LiveCount(); ++i) Check(guest.scope.Live(i));
  }

  // The whole input as the body of an object of every class.
  vv::ReplicationScope::Use use(guest.scope);
  const size_t body = size < 250 ? size : 250;
  record[0] = 28;
  record[1] = uint8_t(body + 3);
  std::memcpy(record + 5, data, body);
  vv::ReplicatedStuntScore score;
  vv::ReplicatedStuntRound round;
  vv::ReplicatedStuntPlayerScore player;
  vv::ReplicatedPlaceholder placeholder;
  vv::ReplicatedObject* everyClass[] = {&score, &round, &player, &placeholder};
  for (vv::ReplicatedObject* object : everyClass) {
    object->ApplyBody(record);
    Check(object);
  }
  return 0;
}
