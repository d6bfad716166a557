#pragma once

// An entry of a car's texture arrays: a counted device texture (kinds 1 and
// 2), a plain buffer of the program's own (kinds 3 and 4, from std::malloc)
// or nothing.

namespace vv {

struct TextureRef {
  enum Kind : int {
    kNone = 0,
    kTexture = 1,
    kSharedTexture = 2,
    kBuffer = 3,
    kSharedBuffer = 4,
  };

  int kind = kNone;
  void* pointer = nullptr;

  // Lets go of what the entry holds (a texture is destroyed with its last
  // reference) and empties the entry, so that a second release does nothing.
  static void Release(TextureRef& ref);
};

}  // namespace vv
