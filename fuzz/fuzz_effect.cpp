// The effect file parser on arbitrary text (no GL: parsing only).

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/Effect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::EffectSource source;
  std::string error;
  if (vv::ParseEffect(reinterpret_cast<const char*>(data), size, &source, &error)) {
    // A parsed effect has techniques, each pass both stages.
    if (source.techniques.empty()) __builtin_trap();
    for (const auto& t : source.techniques)
      for (const auto& p : t.passes)
        if (p.vertex.empty() || p.fragment.empty()) __builtin_trap();
  }
  return 0;
}
