#include "core/MathFunctions.h"

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vv {

namespace {
bool g_haveOriginalWord = false;
uint32_t g_originalWord = 0;
}  // namespace

uint32_t SetFpuSinglePrecision() {
#if defined(__SSE__)
  constexpr uint32_t kRoundingMask = 0x6000;  // 00 = to nearest
  constexpr uint32_t kExceptionMasks = 0x1F80;
  uint32_t found = _mm_getcsr();
  if (!g_haveOriginalWord) {
    g_haveOriginalWord = true;
    g_originalWord = found;
  }
  uint32_t wanted = (found & ~kRoundingMask) | kExceptionMasks;
  if (wanted != found) _mm_setcsr(wanted);
  return found;
#else
  return 0;
#endif
}

// Only the control bits come back: the exception flags are sticky records
// of what happened since, and the word found first carries the stale ones
// of its own moment.
void RestoreFpuControlWord() {
#if defined(__SSE__)
  constexpr uint32_t kExceptionFlags = 0x3F;
  if (g_haveOriginalWord) _mm_setcsr((g_originalWord & ~kExceptionFlags) | (_mm_getcsr() & kExceptionFlags));
#endif
}

int32_t IntPow(int32_t base, int32_t exponent) {
  bool invert = exponent < 0;
  uint32_t e = invert ? 0u - uint32_t(exponent) : uint32_t(exponent);
  uint32_t result = 1, b = uint32_t(base);  // unsigned: overflow wraps as on the original
  while (e) {
    if (e & 1u) result *= b;
    b *= b;
    e >>= 1;
  }
  int32_t value = int32_t(result);
  if (!invert) return value;
  return value == 0 ? 0 : 1 / value;
}

float CeilF(float x) { return std::ceil(x); }

}  // namespace vv
