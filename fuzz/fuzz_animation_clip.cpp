// Parses bytes as a ".qsa" animation clip. Whatever the parser accepts has
// parents that reach a root, a positive time step and writes back to the
// same bytes; it indexes, and samples in every mode at any time without
// reading outside its keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "car/AnimationClip.h"
#include "car/AnimationClipFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::AnimationClipFile clip;
  std::string error;
  if (!vv::ParseAnimationClipFile(data, size, clip, error)) return 0;
  for (size_t i = 0; i < clip.bones.size(); ++i) {
    int32_t bone = int32_t(i);
    for (size_t steps = 0; bone >= 0; ++steps) {
      if (steps > clip.bones.size() || size_t(bone) >= clip.bones.size()) std::abort();
      bone = clip.bones[size_t(bone)].parent;
    }
  }
  if (vv::ClipIndexStep(clip) <= 0) std::abort();
  if (vv::WriteAnimationClipFile(clip) != std::vector<uint8_t>(data, data + size)) std::abort();
  vv::AnimationClip sampler(std::move(clip));
  vv::Matrix4 out[vv::kMaxClipBones];
  for (int mode = 0; mode < 5; ++mode)
    for (float t : {-1.0f, 0.0f, 0.37f, 1.0f, 2.5f, 1e9f})
      sampler.Sample(mode, t, vv::Matrix4::Identity(), out);
  return 0;
}
