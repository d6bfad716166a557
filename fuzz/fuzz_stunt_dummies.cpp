// Runs arbitrary text as a stunt arena's dummy script (with an instruction
// budget, errors caught), reads its `Dummies` table and builds both arenas'
// targets from it. Script errors are expected; crashes and NaN scores are
// not.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntTargets.h"
#include "script/ScriptHeap.h"
#include "script/ScriptState.h"

namespace {

void Budget(lua_State* L, lua_Debug*) { luaL_error(L, "budget"); }

void Check(float value) {
  if (std::isnan(value)) std::abort();
}

void Score(const vv::StuntDisk& disk, const vv::Vector3& x, const vv::Vector3& d) {
  for (const vv::Vector3& p : {disk.centre, vv::Vector3(1, 2, 3), disk.centre + vv::Vector3(0.5f, 0, 0)}) {
    vv::StuntRound round{};
    vv::ScoreDiskTarget(p, disk, x, d, 100, round);
    Check(round.FloatScore);
    Check(round.hitCoords[0]);
    Check(round.hitCoords[1]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vv::ScriptState* state = [] {
    vv::GetScriptHeap().SetLocked(false);
    auto* s = new vv::ScriptState("fuzz");
    s->OpenLibraries();
    return s;
  }();
  lua_State* L = state->State();
  lua_pushnil(L);
  lua_setglobal(L, "Dummies");
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "dummies") == 0) {
    lua_sethook(L, &Budget, LUA_MASKCOUNT, 100000);
    lua_pcall(L, 0, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
  }
  lua_settop(L, 0);
  const vv::StuntDummies dummies = vv::ReadStuntDummies(L);
  const vv::Vector3 x(1, 0, 0), z(0, 0, 1);
  const vv::StuntTargets one = vv::BuildStuntTargets(1, dummies);
  Score(one.curling, one.curlingX, one.curlingD);
  for (const vv::StuntDisk& ring : one.rings) Score(ring, x, z);
  const vv::StuntTargets two = vv::BuildStuntTargets(0, dummies);
  for (const vv::StuntDisk& basket : two.baskets) Score(basket, x, z);
  for (const vv::Vector3& p : {two.bat.a, two.bat.a + two.bat.ab * 0.5f, vv::Vector3(1, 1, 1)})
    Check(vv::BatHitQuality(p, two.bat, 2.0f));
  lua_gc(L, LUA_GCSTEP, 30);
  return 0;
}
