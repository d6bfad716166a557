#pragma once

// ".qsa" animation clips: per bone a parent, an inverse bind matrix and
// keys (time in milliseconds, position, rotation) in increasing time. The
// sampler looks keys up through a table with one byte per bone and time
// slot, so a bone has at most 255 keys.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"

namespace vv {

struct AnimationKey {
  int32_t time = 0;
  Vector3 position;
  Quaternion rotation;
};

struct AnimationBoneTrack {
  int32_t parent = -1;  // another bone, or -1 for a root
  Matrix4 inverseBind;
  std::vector<AnimationKey> keys;
};

struct AnimationClipFile {
  uint32_t lead = 0;          // the leading word, not read further
  int32_t start = 0, end = 0;
  int32_t timeScale = 1000;   // sampling time to milliseconds in the absolute modes
  std::vector<AnimationBoneTrack> bones;
};

inline constexpr size_t kMaxClipBones = 32;     // the bone registers of the skinned shader
inline constexpr size_t kMaxClipKeys = 255;     // 255 marks "no key" in the index table
inline constexpr int32_t kMaxClipRows = 65536;  // time slots of the index table

// The index table's time step: the smallest positive gap between
// consecutive key times of any bone, the first key counted from time 0;
// zero when there is none.
int32_t ClipIndexStep(const AnimationClipFile& clip);

std::vector<uint8_t> WriteAnimationClipFile(const AnimationClipFile& clip);

// False with the reason on any fault: truncation, no bones or more than
// the shader holds, a bone without keys or with more than 255, a parent
// out of range or parents that form a loop, key times that are negative or do not
// increase, an end not after the start, no positive time step or an index
// table of more than 65536 rows, a value that is not finite, bytes after
// the last bone.
bool ParseAnimationClipFile(const uint8_t* data, size_t size, AnimationClipFile& out, std::string& error);

}  // namespace vv
