#pragma once

// A loaded ".qsa" clip ready to sample: its bone tracks and a table that
// maps every time slot of the clip to the current key of each bone, so a
// sample searches nothing. The driver's hands and the wipers are posed
// with it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "car/AnimationClipFile.h"
#include "core/Matrix4.h"

namespace vv {

class AnimationClip {
 public:
  // Sampling modes: the time as a fraction of the clip (clamped), as a
  // fraction that wraps, in the clip's time-scale units, and the same
  // wrapping.
  enum Mode : int { kFraction = 0, kFractionLoop = 1, kScaled = 2, kScaledLoop = 3 };
  static constexpr uint8_t kNoKey = 255;

  // A clip from a file the parser accepted.
  explicit AnimationClip(AnimationClipFile file);
  // Reads and indexes the file through the file layer; a missing file is
  // the file layer's fatal error, a refused one fatal naming the file.
  static std::unique_ptr<AnimationClip> Load(const char* path);
  // The same from bytes: null with the parser's reason instead.
  static std::unique_ptr<AnimationClip> FromBytes(const uint8_t* data, size_t size, std::string& error);

  // One skin matrix per bone into out[0 .. BoneCount()): the pose of the
  // last key at or before the sampled time slot, composed from the roots
  // (which hang from `parent`), times each bone's inverse bind matrix.
  void Sample(int mode, float t, const Matrix4& parent, Matrix4* out);

  int BoneCount() const { return int(file_.bones.size()); }
  int32_t Start() const { return file_.start; }
  int32_t End() const { return file_.end; }
  int32_t Step() const { return step_; }
  int32_t Rows() const { return rows_; }
  // The row of the index table that a sample of the mode and time reads.
  uint32_t RowOf(int mode, float t) const;
  // The key index of the bone in the row (kNoKey before its first key).
  uint8_t KeyAt(uint32_t row, int bone) const { return index_[size_t(row) * file_.bones.size() + size_t(bone)]; }

 private:
  void ComposeBone(int bone, const Matrix4& parentWorld, Matrix4* out);

  AnimationClipFile file_;
  int32_t step_ = 0, rows_ = 0;
  std::vector<uint8_t> index_;  // rows_ x bones
  // Work matrices of the latest sample, and each bone's children in bone
  // order.
  std::vector<Matrix4> local_, world_;
  std::vector<std::vector<int>> children_;
};

}  // namespace vv
