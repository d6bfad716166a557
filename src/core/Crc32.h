#pragma once

#include <cstddef>
#include <cstdint>

namespace vv {

// The program's CRC-32: reflected, polynomial 0xEDB88320, starting from 0
// with no final inversion (so not the common CRC-32 value). Method names,
// GUI and network tables are keyed by it: the values must stay as they are.
//
// Continues from *state when given (else from 0), stores the result back
// into *state and returns it.
uint32_t Crc32Update(const void* data, size_t length, uint32_t* state);
// CRC of the text's bytes without its NUL, from 0.
uint32_t Crc32String(const char* text);

}  // namespace vv
