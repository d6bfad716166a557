/*
 * Reads and writes clip files as little-endian words and refuses a clip that the sampler could not
 * index. Parsing takes the header, then bone after bone, and leaves what spans bones until all are
 * read: the parent chains, the time step and the table size. The first failure ends the parse with
 * the reader's reason copied to the caller, and the output may then be partly filled.
 */
#include "car/AnimationClipFile.h"

#include <cmath>

#include "core/ByteReader.h"
#include "core/LittleEndian.h"

namespace vv {

namespace {

constexpr size_t kKeyBytes = 32;
// Key count and parent, then a 4x4 float matrix. With the one key a bone must have, it takes at
// least 104 bytes.
constexpr size_t kBoneHeaderBytes = 8 + 64;

bool Finite(ByteReader& r, std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return r.Fail("value not finite");
  return true;
}

bool ReadBone(ByteReader& r, int bones, AnimationBoneTrack& bone) {
  uint32_t count = 0;
  if (!r.Count(count, kKeyBytes, "key") || !r.I32(bone.parent) || !r.Matrix(bone.inverseBind)) return false;
  if (count == 0 || count > kMaxClipKeys) return r.Fail("bad key count");
  if (bone.parent < -1 || bone.parent >= bones) return r.Fail("parent out of range");
  for (const auto& row : bone.inverseBind.m)
    if (!Finite(r, {row[0], row[1], row[2], row[3]})) return false;
  bone.keys.resize(count);
  // Starting at -1 lets the first key sit at time 0 but refuses a negative time.
  int32_t previous = -1;
  for (AnimationKey& k : bone.keys) {
    Vector3& p = k.position;
    Quaternion& q = k.rotation;
    if (!r.I32(k.time) || !r.F32(p.x) || !r.F32(p.y) || !r.F32(p.z) || !r.F32(q.x) || !r.F32(q.y) ||
        !r.F32(q.z) || !r.F32(q.w) || !Finite(r, {p.x, p.y, p.z, q.x, q.y, q.z, q.w}))
      return false;
    if (k.time <= previous) return r.Fail("key times do not increase");
    previous = k.time;
  }
  return true;
}

}  // namespace

int32_t ClipIndexStep(const AnimationClipFile& clip) {
  int64_t step = 0;
  for (const AnimationBoneTrack& bone : clip.bones) {
    int64_t before = 0;
    for (const AnimationKey& k : bone.keys) {
      const int64_t gap = int64_t(k.time) - before;
      // A first key at time 0 gives a gap of 0, which does not count. Keys at 0, 40 and 100 give a
      // step of 40; another bone whose first key is at 30 lowers it to 30.
      if (gap > 0 && (step == 0 || gap < step)) step = gap;
      before = k.time;
    }
  }
  return int32_t(step);
}

bool ParseAnimationClipFile(const uint8_t* data, size_t size, AnimationClipFile& out, std::string& error) {
  out = AnimationClipFile{};
  ByteReader r(data, size);
  auto fail = [&] {
    error = r.error;
    return false;
  };
  uint32_t count = 0;
  if (!r.U32(out.lead) || !r.Count(count, kBoneHeaderBytes + kKeyBytes, "bone") || !r.I32(out.start) ||
      !r.I32(out.end) || !r.I32(out.timeScale))
    return fail();
  if (count == 0 || count > kMaxClipBones) return r.Fail("bad bone count"), fail();
  if (out.end <= out.start) return r.Fail("clip ends before it starts"), fail();
  out.bones.resize(count);
  for (size_t i = 0; i < count; ++i)
    if (!ReadBone(r, int(count), out.bones[i])) return fail();
  // Every bone's chain of parents must reach a root: composing the pose
  // walks down from the roots.
  for (size_t i = 0; i < count; ++i) {
    int32_t bone = int32_t(i);
    // A chain without a loop leaves through -1 within count moves. Two bones that are each other's
    // parent still give a valid index after three moves and are refused.
    size_t steps = 0;
    while (bone >= 0 && steps++ <= count) bone = out.bones[size_t(bone)].parent;
    if (bone >= 0) return r.Fail("bone parents form a loop"), fail();
  }
  if (r.Left() != 0) return r.Fail("bytes after the last bone"), fail();
  const int64_t step = ClipIndexStep(out);
  // AnimationClip divides by the step, and a clip whose keys all sit at time 0 has none.
  if (step <= 0) return r.Fail("no time step between keys"), fail();
  if ((int64_t(out.end) - out.start) / step + 1 > kMaxClipRows) return r.Fail("index table too large"), fail();
  return true;
}

// Fields go out in the order the parser reads them; the parser's limits are not checked here.
std::vector<uint8_t> WriteAnimationClipFile(const AnimationClipFile& clip) {
  std::vector<uint8_t> out;
  AppendLE32(out, clip.lead);
  AppendLE32(out, uint32_t(clip.bones.size()));
  for (int32_t v : {clip.start, clip.end, clip.timeScale}) AppendLE32(out, uint32_t(v));
  for (const AnimationBoneTrack& bone : clip.bones) {
    AppendLE32(out, uint32_t(bone.keys.size()));
    AppendLE32(out, uint32_t(bone.parent));
    for (const auto& row : bone.inverseBind.m)
      for (float f : row) AppendLEF32(out, f);
    for (const AnimationKey& k : bone.keys) {
      AppendLE32(out, uint32_t(k.time));
      for (float f : {k.position.x, k.position.y, k.position.z, k.rotation.x, k.rotation.y, k.rotation.z,
                      k.rotation.w})
        AppendLEF32(out, f);
    }
  }
  return out;
}

}  // namespace vv
