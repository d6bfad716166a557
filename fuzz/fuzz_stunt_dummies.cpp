// Runs arbitrary text as a stunt arena's dummy script (with an instruction
// budget, errors caught), reads its `Dummies` table and builds both arenas'
// targets from it. Script errors are expected; crashes and NaN scores are
// not.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataChunk.h"
#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntTargets.h"

namespace {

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
  vv::ScriptState state("fuzz");
  state.OpenLibraries();
  vv::fuzz::RunDataChunk(state, data, size, "dummies");
  lua_State* L = state.State();
  const vv::StuntDummies dummies = vv::ReadStuntDummies(L);
  const vv::Vector3 x(1, 0, 0), z(0, 0, 1);
  const vv::StuntTargets one = vv::BuildStuntTargets(1, dummies);
  Score(one.curling, one.curlingX, one.curlingD);
  for (const vv::StuntDisk& ring : one.rings) Score(ring, x, z);
  const vv::StuntTargets two = vv::BuildStuntTargets(0, dummies);
  for (const vv::StuntDisk& basket : two.baskets) Score(basket, x, z);
  for (const vv::Vector3& p : {two.bat.a, two.bat.a + two.bat.ab * 0.5f, vv::Vector3(1, 1, 1)})
    Check(vv::BatHitQuality(p, two.bat, 2.0f));
  return 0;
}
