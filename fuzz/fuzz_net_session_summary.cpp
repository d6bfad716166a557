// Session summaries of LAN search answers from anyone: the bytes are read
// as a summary into fresh objects, both as the list keeps it (the race in
// its place of the schedule) and into a session and a race. A summary read
// whole must be written back bit for bit as it came; one refused must leave
// the objects as they were. Crashes and leaks are faults.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzTarget.h"
#include "core/BitStream.h"
#include "game/replication/ReplicationScope.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/SessionSummary.h"

namespace {

// The summary answers carry at most this many bytes.
constexpr size_t kAnswerBytes = 241;

bool Bit(const uint8_t* bytes, uint32_t i) { return (bytes[i / 8] >> (7 - i % 8) & 1) != 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    vv::ReplicationScope scope;
    vv::ReplicationScope::Use use(scope);
    std::vector<std::vector<uint8_t>> seeds;
    for (int races = 0; races < 3; ++races) {
      vv::ReplicatedSession session;
      session.SessionName.Set(u"Velvane LAN");
      session.MaxPublicSlots.Set(7);
      session.NextRace.Set(uint32_t(races > 0 ? races - 1 : 0));
      for (int i = 0; i < races; ++i) {
        auto* race = new vv::ReplicatedRaceInfo;
        race->StageNr.Set(uint8_t(3 + i));
        race->EventType.Set(2);
        session.Races.PushBack(race);
      }
      vv::BitStream stream;
      vv::WriteSessionSummary(stream, session);
      seeds.emplace_back(stream.Data(), stream.Data() + stream.UsedBytes());
    }
    return seeds;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kAnswerBytes) size = kAnswerBytes;
  vv::ReplicationScope scope;
  vv::ReplicationScope::Use use(scope);
  {
    vv::ReplicatedSession session;
    vv::ReplicatedRaceInfo race;
    session.CarClass.Set(0x5A);
    vv::BitStream in(data, size);
    if (!vv::ReadSessionSummary(in, session, race)) {
      if (session.CarClass.Get() != 0x5A || !session.SessionName.Get().empty()) __builtin_trap();
    }
  }
  vv::ReplicatedSession listed;
  vv::BitStream in(data, size);
  auto* race = new vv::ReplicatedRaceInfo;
  vv::ReplicatedHandle held(race);
  if (!vv::ReadSessionSummary(in, listed, *race)) return 0;
  const uint32_t read = in.ReadPosition();
  listed.Races.Resize(int32_t(listed.NextRace.Get()) + 1);
  listed.Races.Set(int32_t(listed.NextRace.Get()), race);
  vv::BitStream out;
  vv::WriteSessionSummary(out, listed);
  if (out.WritePosition() != read) __builtin_trap();
  for (uint32_t i = 0; i < read; ++i)
    if (Bit(out.Data(), i) != Bit(data, i)) __builtin_trap();
  if (!vv::ReadSessionSummary(data, size, listed)) __builtin_trap();
  return 0;
}
