#pragma once

// Helpers of the replication tests: bodies as bit strings, scripts writing
// members, and machines whose registries are joined in memory.

#include <string>

#include "core/BitStream.h"
#include "game/replication/ReplicatedMember.h"
#include "game/replication/ReplicationScope.h"
#include "net/replication/ReplicationLoopback.h"
#include "net/replication/ReplicationRegistry.h"
#include "script/ScriptState.h"

namespace vv::test {

// The first n bits written to the stream, as '0' and '1'.
inline std::string Bits(const BitStream& stream, uint32_t n) {
  std::string bits;
  for (uint32_t i = 0; i < n; ++i) bits += (stream.Data()[i / 8] >> (7 - i % 8) & 1) ? '1' : '0';
  return bits;
}

// What the member writes alone.
inline std::string MemberBits(ReplicatedMember& member, bool full = true) {
  BitStream stream;
  member.WriteBits(stream, full);
  return Bits(stream, stream.WritePosition());
}

// The bits of a body record (from byte 5) up to its end.
inline std::string BodyBits(const uint8_t* record) {
  BitStream stream(record + 5, size_t(record[1]) - 3);
  return Bits(stream, uint32_t(record[1] - 3) * 8);
}

// Runs `SetFromScript` with the value of the Lua expression at stack
// index 3; false when it raised a script error.
inline bool ScriptWrite(ScriptState& state, ReplicatedMember& member, const std::string& expression) {
  lua_State* L = state.State();
  const std::string chunk = "v = " + expression;
  if (luaL_dostring(L, chunk.c_str()) != 0) return false;
  auto call = [](lua_State* S) -> int {
    auto* target = static_cast<ReplicatedMember*>(lua_touserdata(S, 1));
    lua_settop(S, 2);
    lua_getglobal(S, "v");
    target->SetFromScript(S);
    return 0;
  };
  const int status = lua_cpcall(L, call, &member);
  if (status != 0) lua_pop(L, 1);
  return status == 0;
}

struct AlwaysHost : ReplicationWriterPolicy {
  uint32_t host = 1;
  bool IsHost(int32_t, uint32_t peer) const override { return peer == host; }
};

// One machine: its scope, its link and its registries 0 and 1.
struct Machine {
  Machine(ReplicationLoopback& loopback, uint32_t peer, const ReplicationWriterPolicy& policy)
      : link(loopback, peer, scope),
        session((ReplicationScope::MakeCurrent(&scope), 0), link),
        race(1, link) {
    ReplicationScope::MakeCurrent(nullptr);
    for (ReplicationRegistry* r : {&session, &race}) {
      r->SetWriterPolicy(&policy);
      link.Listen(*r);
    }
  }
  ReplicationScope scope;
  ReplicationLoopback::Machine link;
  ReplicationRegistry session;
  ReplicationRegistry race;
};

}  // namespace vv::test
