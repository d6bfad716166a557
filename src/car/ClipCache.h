#pragma once

// Clips shared by file name (any letter case) between every car that asks
// for them, each freed with its last holder. Main thread only.

#include <memory>
#include <string>

namespace vv {

class AnimationClip;

class ClipCache {
 public:
  // The clip of that file, loaded on the first request (fatal when the file
  // is missing or refused); each call is one more holder.
  static AnimationClip* Get(const char* name);
  // One holder less; the last frees the clip. Null and clips the cache
  // never handed out are ignored.
  static void Release(AnimationClip* clip);
  // Clips currently held.
  static size_t Count();
};

}  // namespace vv
