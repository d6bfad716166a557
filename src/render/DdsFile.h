#pragma once

// DDS files: "DDS ", a 124-byte header, then every face's full mip chain.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vv {

inline constexpr size_t kDdsHeaderBytes = 128;   // magic + header
inline constexpr uint32_t kDdsCubeMap = 0x200;   // second caps word

struct DdsHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipCount = 0;        // levels stored per face (at least 1)
  uint32_t pixelFlags = 0;
  uint32_t fourCC = 0;
  uint32_t bitCount = 0;
  uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
  uint32_t caps = 0, caps2 = 0;
  int format = 0;               // texture format code of the pixels

  bool IsCube() const { return (caps2 & kDdsCubeMap) != 0; }
  uint32_t Faces() const { return IsCube() ? 6 : 1; }
};

// The format code of a DDS pixel format: DXT1-5 by four-character code;
// else by bit count and masks; 0 when unknown.
int FormatFromDds(const DdsHeader& header);

// True when the data starts with the DDS magic.
bool IsDds(const uint8_t* data, size_t size);

// Reads and checks the header of a DDS file in memory: magic, a known pixel
// format, sides between 1 and 32768, a square cube map, a level count no
// longer than the full chain, and data long enough for every face's levels.
bool ParseDds(const uint8_t* data, size_t size, DdsHeader* header, std::string* error = nullptr);

// Byte offset (from the start of the file) of a face's level.
size_t DdsLevelOffset(const DdsHeader& header, uint32_t face, uint32_t level);

// Writes a DDS file. `levels` holds, face by face, each level's bytes laid
// out as LevelBytes counts them, for `mipCount` levels per face.
std::vector<uint8_t> WriteDds(int format, uint32_t width, uint32_t height, uint32_t mipCount, bool cube,
                              const std::vector<uint8_t>& levels);

struct Image;

// A DDS file from images: one image per face (six for a cube map, in the
// order +x, -x, +y, -y, +z, -z, all of the first one's size), converted to
// `format` (3-6, 16-18 or DXT1-5), with the full mip chain made by halving
// when `mipChain` is set. Empty for another format or mismatched faces.
std::vector<uint8_t> EncodeDds(const std::vector<Image>& faces, int format, bool mipChain);

}  // namespace vv
