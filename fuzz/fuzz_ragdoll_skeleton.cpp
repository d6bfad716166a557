// Runs bytes as a rag-doll skeleton file (with a budget, so that a chunk
// that loops or fills memory just fails) and reads the definition from the
// globals it left. Whatever the reader accepts can build a rag-doll: bone
// indices and joint ends inside the eleven segments, at most ten joints,
// positive masses and finite inertia.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzDataChunk.h"

#include "car/RagdollSkeleton.h"
#include "script/ScriptState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::ScriptState state("unnamed");
  lua_State* L = state.State();
  vv::fuzz::RunDataChunk(state, data, size, "skeleton");
  vv::RagdollSkeleton skeleton;
  std::string error;
  if (!vv::ParseRagdollSkeleton(state, skeleton, error)) return 0;
  if (lua_gettop(L) != 0 || skeleton.constraintCount < 0 || skeleton.constraintCount > 10) std::abort();
  for (int s = 0; s < vv::RagdollSkeleton::kSegments; ++s) {
    if (skeleton.boneIndex[s] < 0 || skeleton.boneIndex[s] > 10 || !(skeleton.mass[s] > 0)) std::abort();
    const vv::Vector3& i = skeleton.shapes[s].unitInertiaInverse;
    if (!std::isfinite(i.x) || !std::isfinite(i.y) || !std::isfinite(i.z)) std::abort();
  }
  for (int c = 0; c < skeleton.constraintCount; ++c) {
    const vv::RagdollConstraint& k = skeleton.constraints[c];
    if (k.parent < 0 || k.parent > 10 || k.child < 0 || k.child > 10 || k.parent == k.child) std::abort();
  }
  return 0;
}
