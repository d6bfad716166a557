#pragma once

#include <cstdint>

namespace vv {

// 16-byte identifiers (device GUIDs) as 32 hexadecimal digits: the bytes are
// read as one little-endian 128-bit number and printed most significant
// digit first, so byte 15 comes first and byte 0 last.

inline constexpr int kHexIdBytes = 16;
inline constexpr int kHexIdDigits = 32;

// Lower-case digits in a program-wide buffer that the next call overwrites.
// Main thread only.
const char* BytesToHex(const uint8_t bytes[kHexIdBytes]);

// The inverse, into a program-wide 16-byte buffer; upper-case letters are
// accepted. Reading stops at the text's NUL: digits missing from a short
// text count as 0 (the text is never read past its end).
const uint8_t* HexToBytes(const char* digits);

}  // namespace vv
