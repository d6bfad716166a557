#pragma once

// Block compression DXT1 to DXT5: decoding for devices without S3TC (and for
// DXT2/4, which have no GL format), encoding for the data tool.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vv {

// Decodes one block of format code 11-15 into 16 ARGB words (row by row).
void DecodeDxtBlock(int code, const uint8_t* block, uint32_t out[16]);

// Decodes a whole level of width x height into ARGB words; `data` holds
// the level's blocks (see LevelBytes).
std::vector<uint32_t> DecodeDxt(int code, const uint8_t* data, uint32_t width, uint32_t height);

// Encodes ARGB words (width x height) as DXT1, DXT3 or DXT5 (code 11, 13,
// 15; 12 and 14 are written like 13 and 15). DXT1 keeps pixels whose alpha
// is below 128 transparent.
std::vector<uint8_t> EncodeDxt(int code, const uint32_t* argb, uint32_t width, uint32_t height);

}  // namespace vv
