/*
 * The kind alone decides how the untyped pointer is given up, so it must match what was stored.
 */
#include "car/TextureRef.h"

#include <cstdlib>

#include "render/DeviceTexture.h"

namespace vv {

void TextureRef::Release(TextureRef& ref) {
  switch (ref.kind) {
    case kTexture:
    case kSharedTexture:
      if (ref.pointer) static_cast<DeviceTexture*>(ref.pointer)->Release();
      break;
    case kBuffer:
    case kSharedBuffer:
      // Null is fine here, as free ignores it.
      std::free(ref.pointer);
      break;
    default:
      break;
  }
  ref.kind = kNone;
  ref.pointer = nullptr;
}

}  // namespace vv
