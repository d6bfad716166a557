/*
 * Turns a parsed clip into skin matrices. Construction builds a table with a row per time slot and
 * a byte per bone, naming the bone's current key. RowOf maps a mode and a time to a row, and
 * Sample poses the bones from that row without interpolating, then composes them from the roots
 * down. Sample overwrites work matrices kept in the clip, so two samples of one clip must not run
 * at once.
 */
#include "car/AnimationClip.h"

#include <algorithm>
#include <cmath>

#include "core/FatalError.h"
#include "core/File.h"

namespace vv {

namespace {

// A float rounded to nearest as a 32-bit word, saturated to the int range
// first so that any time, however wild, gives a defined slot.
uint32_t RoundToWord(float v) {
  // Only NaN differs from itself; the comparisons below would let it through to the integer cast.
  if (!(v == v)) return 0;
  const double r = std::nearbyint(double(v));
  if (r <= -2147483648.0) return 0x80000000u;
  if (r >= 2147483647.0) return 0x7FFFFFFFu;
  return uint32_t(int32_t(r));
}

}  // namespace

AnimationClip::AnimationClip(AnimationClipFile file) : file_(std::move(file)) {
  const size_t bones = file_.bones.size();
  step_ = ClipIndexStep(file_);
  // The parser bounds the rows; the duration itself may pass the int range.
  rows_ = int32_t((int64_t(file_.end) - file_.start) / step_ + 1);
  index_.assign(size_t(rows_) * bones, kNoKey);
  for (size_t b = 0; b < bones; ++b) {
    const std::vector<AnimationKey>& keys = file_.bones[b].keys;
    size_t k = 0;
    int last = -1;
    // With start 0, end 100 and step 40 there are 3 rows, for times 0, 40 and 80. Key times
    // increase, so k only moves forward; row 0 takes the last key at or before the start.
    for (int32_t r = 0; r < rows_; ++r) {
      const int64_t time = int64_t(file_.start) + int64_t(r) * step_;
      while (k < keys.size() && keys[k].time <= time) last = int(k++);
      index_[size_t(r) * bones + b] = last < 0 ? kNoKey : uint8_t(last);
    }
  }
  local_.resize(bones);
  world_.resize(bones);
  children_.resize(bones);
  for (size_t b = 0; b < bones; ++b)
    if (file_.bones[b].parent >= 0) children_[size_t(file_.bones[b].parent)].push_back(int(b));
}

std::unique_ptr<AnimationClip> AnimationClip::FromBytes(const uint8_t* data, size_t size, std::string& error) {
  AnimationClipFile file;
  if (!ParseAnimationClipFile(data, size, file, error)) return nullptr;
  return std::make_unique<AnimationClip>(std::move(file));
}

std::unique_ptr<AnimationClip> AnimationClip::Load(const char* path) {
  const std::vector<uint8_t> bytes = ReadRequiredFile(path, kOpenRead | kOpenBinary);
  std::string error;
  std::unique_ptr<AnimationClip> clip = FromBytes(bytes.data(), bytes.size(), error);
  if (!clip) FatalError("Invalid animation clip<%s>: %s", path, error.c_str());
  return clip;
}

uint32_t AnimationClip::RowOf(int mode, float t) const {
  const uint32_t c = uint32_t(int64_t(file_.end) - file_.start);
  uint32_t d = 0;
  switch (mode) {
    case kFraction:
      t = t >= 0.0f ? std::min(t, 1.0f) : 0.0f;  // NaN too
      d = uint32_t(std::floor(t * float(c - 1)));
      break;
    case kFractionLoop:
      d = RoundToWord(t * float(c)) % c;
      break;
    case kScaled:
      d = RoundToWord(t * float(file_.timeScale));
      break;
    case kScaledLoop:
      d = RoundToWord(t * float(file_.timeScale)) % c;
      break;
    default:
      break;
  }
  // The unsigned difference wraps when d is below the start, and the last modulo keeps the row
  // inside the table. With start 0, step 40 and 3 rows, d = 50 gives row 1 and d = 130 gives 3 %
  // 3, row 0.
  return ((d - uint32_t(file_.start)) / uint32_t(step_)) % uint32_t(rows_);
}

void AnimationClip::Sample(int mode, float t, const Matrix4& parent, Matrix4* out) {
  const uint32_t row = RowOf(mode, t);
  for (size_t b = 0; b < file_.bones.size(); ++b) {
    const AnimationBoneTrack& bone = file_.bones[b];
    const uint8_t k = KeyAt(row, int(b));
    // Before a bone's first key its pose is that key's.
    const AnimationKey& key = bone.keys[k == kNoKey ? 0 : k];
    Matrix4& local = local_[b];
    Matrix4::FromQuaternion(local, key.rotation);
    local.SetTranslation(key.position);
  }
  // All local matrices must be ready by now, since a child may have a lower index than its parent.
  for (size_t b = 0; b < file_.bones.size(); ++b)
    if (file_.bones[b].parent < 0) ComposeBone(int(b), parent, out);
}

void AnimationClip::ComposeBone(int bone, const Matrix4& parentWorld, Matrix4* out) {
  Matrix4& world = world_[size_t(bone)];
  Matrix4::MultiplyAffine(world, local_[size_t(bone)], parentWorld);
  // Children need the world matrix without the inverse bind, so the product goes only to out.
  Matrix4::MultiplyAffine(out[bone], file_.bones[size_t(bone)].inverseBind, world);
  // The parser has made sure that the parents form no loop.
  for (int child : children_[size_t(bone)]) ComposeBone(child, world, out);
}

}  // namespace vv
