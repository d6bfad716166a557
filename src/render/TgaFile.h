#pragma once

// TGA images: colour-mapped and true-colour, plain or run-length encoded
// (image types 1, 2, 9 and 10).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/Image.h"

namespace vv {

enum class TgaResult {
  kOk,
  kRefusedType,   // an image type other than 1, 2, 9 and 10
  kBadData,       // truncated or inconsistent file
};

// Reads a complete TGA file held in memory into `image`. Every size, count
// and run is checked against the data; on failure the image is left empty
// and `error` (when given) says why.
TgaResult LoadTgaFromMemory(const uint8_t* data, size_t size, Image* image, std::string* error = nullptr);

// Reads a TGA file through the file layer (a missing file is fatal there)
// into `image`: 1 on success, 0 for a refused image type or bad data.
int LoadTga(const char* path, Image* image);

struct TgaWriteOptions {
  bool runLength = false;
  bool topFirst = true;   // descriptor bit 0x20: the first row is the top
};

// Writes the image as a TGA file: code 2 (with its palette, or grey) as a
// colour-mapped image, 3 as 16 bits, 5 as 24 bits, 18 as 32 bits; any other
// code is written as 32 bits.
std::vector<uint8_t> WriteTga(const Image& image, const TgaWriteOptions& options = {});

}  // namespace vv
