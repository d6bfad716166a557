/*
 * Converts between bytes and hex text through two static buffers, walking the bytes from last to
 * first so the highest prints first.
 */
#include "core/HexId.h"

namespace vv {

namespace {
char g_hex[kHexIdDigits + 1];
uint8_t g_bytes[kHexIdBytes];

// Setting bit 0x20 lowers a letter and leaves a digit unchanged: 'A' becomes 97, minus 87 gives
// 10. Other characters are not rejected.
uint8_t DigitValue(char c) {
  int lower = c | 0x20;
  int letter = lower - 87;
  return uint8_t(letter >= 10 && letter <= 15 ? letter : lower - 48);
}
}  // namespace

const char* BytesToHex(const uint8_t bytes[kHexIdBytes]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < kHexIdBytes; ++i) {
    uint8_t b = bytes[kHexIdBytes - 1 - i];
    g_hex[2 * i] = kDigits[b >> 4];
    g_hex[2 * i + 1] = kDigits[b & 15];
  }
  g_hex[kHexIdDigits] = '\0';
  return g_hex;
}

const uint8_t* HexToBytes(const char* digits) {
  uint8_t nibbles[kHexIdDigits] = {};
  for (int i = 0; i < kHexIdDigits && digits[i]; ++i) nibbles[i] = DigitValue(digits[i]);
  for (int i = 0; i < kHexIdBytes; ++i)
    g_bytes[kHexIdBytes - 1 - i] = uint8_t(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
  return g_bytes;
}

}  // namespace vv
