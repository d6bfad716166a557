/*
 * Decodes TGA bytes into an Image and encodes an Image back, both in memory. Loading walks the
 * data front to back through one Reader: header, image ID, colour map, then pixels, with lengths
 * tested before the bytes are taken. The image is created once the pixel data has passed its size
 * test, and Fail empties it again if a later run-length packet is short. LoadTga adds the file
 * read and the error message.
 */
#include "render/TgaFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/FatalError.h"
#include "core/File.h"

namespace vv {

namespace {

// Forward cursor over bytes it does not own. Take moves on without a test, so a Has for the same
// count must come first; that keeps pos_ at or below size_, without which the subtraction in Has
// and Left would wrap.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Has(size_t n) const { return n <= size_ - pos_; }
  size_t Left() const { return size_ - pos_; }
  const uint8_t* Take(size_t n) {
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

TgaResult Fail(Image* image, std::string* error, const char* why) {
  image->Free();
  if (error) *error = why;
  return TgaResult::kBadData;
}

}  // namespace

TgaResult LoadTgaFromMemory(const uint8_t* data, size_t size, Image* image, std::string* error) {
  image->Free();
  Reader in(data, size);
  if (!in.Has(18)) return Fail(image, error, "TGA header truncated");
  const uint8_t* h = in.Take(18);
  const uint32_t idLength = h[0];
  const uint32_t mapType = h[1];
  const uint32_t type = h[2];
  const uint32_t mapFirst = U16(h + 3);
  const uint32_t mapLength = U16(h + 5);
  const uint32_t mapBits = h[7];
  const uint32_t width = U16(h + 12);
  const uint32_t height = U16(h + 14);
  const uint32_t bits = h[16];
  const bool topFirst = (h[17] & 0x20) != 0;

  if (type != 1 && type != 2 && type != 9 && type != 10) {
    if (error) *error = "TGA image type not supported";
    return TgaResult::kRefusedType;
  }
  const bool mapped = type == 1 || type == 9;
  // Index images carry one byte per pixel; true colour 16, 24 or 32 bits
  // (8 bits: a grey image without palette).
  if (mapped ? bits != 8 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return Fail(image, error, "TGA bits per pixel not supported");
  if (!in.Has(idLength)) return Fail(image, error, "TGA image ID truncated");
  in.Take(idLength);

  const uint32_t entryBytes = (mapBits + 7) / 8;
  if (mapped) {
    if (mapFirst + mapLength > 256) return Fail(image, error, "TGA colour map larger than 256 entries");
    if (!in.Has(size_t(mapLength) * entryBytes)) return Fail(image, error, "TGA colour map truncated");
    // Room for every 8-bit index, 256 x 3 bytes; entries the file does not supply stay black.
    image->palette.assign(768, 0);
    for (uint32_t i = mapFirst; i < mapFirst + mapLength; ++i) {
      uint8_t* e = &image->palette[i * 3];
      if (mapBits == 16) {
        uint32_t v = U16(in.Take(2));
        // Five bits per channel move to the top of a byte, lowest channel first: 0x7FFF becomes
        // 0xF8 three times, so full white falls short of 0xFF.
        e[0] = uint8_t(v << 3);
        e[1] = uint8_t((v >> 2) & 0xF8);
        e[2] = uint8_t((v >> 7) & 0xF8);
      } else if (mapBits == 24 || mapBits == 32) {
        const uint8_t* p = in.Take(entryBytes);
        e[0] = p[0];
        e[1] = p[1];
        e[2] = p[2];
      } else {
        in.Take(entryBytes);  // other entry sizes give no colours
      }
    }
  } else if (mapType != 0) {
    // A colour map in a true-colour file is not used, but its bytes stand
    // between the header and the pixels.
    if (!in.Has(size_t(mapLength) * entryBytes)) return Fail(image, error, "TGA colour map truncated");
    in.Take(size_t(mapLength) * entryBytes);
  }

  const int code = bits == 16 ? 3 : bits == 24 ? 5 : bits == 32 ? 18 : 2;
  const uint32_t bpp = (bits + 7) / 8;
  const size_t pitch = size_t(width) * bpp;
  const size_t total = size_t(width) * height;
  std::vector<uint8_t> palette = std::move(image->palette);

  // Both tests come before Create, so a short file with a large size in its header is refused
  // before pixel memory is asked for. With run lengths, 1000 pixels need at least 8 bytes, since 7
  // x 128 is only 896.
  if (type == 1 || type == 2) {
    if (!in.Has(pitch * height)) return Fail(image, error, "TGA pixels truncated");
  } else if (total > in.Left() * 128) {
    // A packet byte gives at most 128 pixels: fewer bytes cannot hold them.
    return Fail(image, error, "TGA pixels truncated");
  }

  image->Create(width, height, code);
  image->palette = std::move(palette);
  image->bitsPerPixel = bits;
  // A zero width or height counts as success here; TiledImagePixels::Cut refuses such an image.
  if (total == 0) return TgaResult::kOk;

  // Maps a file row to its place in the image, whose first row is the top: in a bottom-first file
  // of 480 rows, row 0 lands in row 479. Rows are taken as packed, width x bpp bytes apart.
  auto rowStart = [&](size_t row) { return image->pixels.data() + (topFirst ? row : height - 1 - row) * pitch; };
  if (type == 1 || type == 2) {
    for (uint32_t row = 0; row < height; ++row) std::memcpy(rowStart(row), in.Take(pitch), pitch);
    return TgaResult::kOk;
  }
  size_t done = 0;
  while (done < total) {
    if (!in.Has(1)) return Fail(image, error, "TGA run-length data truncated");
    const uint8_t v = *in.Take(1);
    // The low seven bits hold the count less one: 0x83 is a run of 4 made from one stored pixel,
    // 0x03 is 4 pixels stored one by one.
    size_t n = (v & 0x7F) + 1u;
    const bool run = (v & 0x80) != 0;
    if (!in.Has(run ? bpp : n * bpp)) return Fail(image, error, "TGA run-length data truncated");
    const uint8_t* src = in.Take(run ? bpp : n * bpp);
    // A packet running past the last pixel is cut at the image's end.
    n = std::min(n, total - done);
    // The row is worked out afresh for each pixel, so a packet may cross from one row into the
    // next.
    for (size_t i = 0; i < n; ++i, ++done) {
      uint8_t* dst = rowStart(done / width) + (done % width) * bpp;
      std::memcpy(dst, run ? src : src + i * bpp, bpp);
    }
  }
  return TgaResult::kOk;
}

int LoadTga(const char* path, Image* image) {
  std::vector<uint8_t> data = ReadRequiredFile(path, kOpenBinary);
  std::string error;
  if (LoadTgaFromMemory(data.data(), data.size(), image, &error) == TgaResult::kOk) return 1;
  std::fprintf(stderr, "render: %s: %s\n", path, error.c_str());
  return 0;
}

std::vector<uint8_t> WriteTga(const Image& source, const TgaWriteOptions& options) {
  // Works on a copy, because ConvertTo changes the image it is called on.
  Image image = source;
  if (image.format != 2 && image.format != 3 && image.format != 5 && image.format != 18) image.ConvertTo(18);
  const bool mapped = image.format == 2;
  const uint32_t bpp = image.bytesPerPixel;
  std::vector<uint8_t> out(18, 0);
  out[2] = uint8_t(mapped ? (options.runLength ? 9 : 1) : (options.runLength ? 10 : 2));
  if (mapped) {
    out[1] = 1;
    out[5] = 0;
    out[6] = 1;  // 256 entries
    out[7] = 24;
  }
  out[12] = uint8_t(image.width);
  out[13] = uint8_t(image.width >> 8);
  out[14] = uint8_t(image.height);
  out[15] = uint8_t(image.height >> 8);
  out[16] = uint8_t(8 * bpp);
  out[17] = uint8_t((options.topFirst ? 0x20 : 0) | (image.format == 18 ? 8 : image.format == 3 ? 1 : 0));
  if (mapped) {
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) out.push_back(image.palette.size() >= 768 ? image.palette[i * 3 + c] : uint8_t(i));
  }
  auto pixel = [&](size_t index) {
    size_t row = index / image.width;
    if (!options.topFirst) row = image.height - 1 - row;
    return &image.pixels[row * image.pitch + (index % image.width) * bpp];
  };
  const size_t total = size_t(image.width) * image.height;
  if (!options.runLength) {
    for (size_t i = 0; i < total; ++i) out.insert(out.end(), pixel(i), pixel(i) + bpp);
    return out;
  }
  // Two or more equal neighbours become a run packet, the rest raw packets, each of up to 128
  // pixels. Pixels A B C C C give 0x01 A B, then 0x82 C.
  size_t i = 0;
  while (i < total) {
    size_t run = 1;
    while (i + run < total && run < 128 && std::memcmp(pixel(i), pixel(i + run), bpp) == 0) ++run;
    if (run > 1) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), pixel(i), pixel(i) + bpp);
      i += run;
      continue;
    }
    // A raw packet stops before a pixel that equals the one after it, leaving that pair to start
    // the next run.
    size_t raw = 1;
    while (i + raw < total && raw < 128 &&
           !(i + raw + 1 < total && std::memcmp(pixel(i + raw), pixel(i + raw + 1), bpp) == 0))
      ++raw;
    out.push_back(uint8_t(raw - 1));
    for (size_t k = 0; k < raw; ++k) out.insert(out.end(), pixel(i + k), pixel(i + k) + bpp);
    i += raw;
  }
  return out;
}

}  // namespace vv
