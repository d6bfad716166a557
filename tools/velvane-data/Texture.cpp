// velvane-data tga | dds | checker: the image files the game reads.
//
//   tga IN.tga OUT.tga [--format N] [--rle] [--bottom-up]
//   dds OUT.dds --format N [--mips] IN.tga [5 more faces for a cube map]
//   checker OUT.tga WIDTH HEIGHT CELL ARGB1 ARGB2

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "render/DdsFile.h"
#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv::tool {
namespace {

// Loads one input for RunTga or RunDds and prints the reason on failure, so they just return 1.
bool ReadTga(const std::string& path, Image* image) {
  std::vector<uint8_t> data;
  std::string error;
  // A non-empty `error` makes the next line skip the loader, so an unreadable file isn't reported
  // as a malformed one.
  if (!ReadWholeFile(path, &data)) error = "cannot read";
  if (error.empty() && LoadTgaFromMemory(data.data(), data.size(), image, &error) == TgaResult::kOk) return true;
  // The fallback text covers a loader that refuses without giving a reason.
  std::fprintf(stderr, "velvane-data: %s: %s\n", path.c_str(), error.empty() ? "cannot read" : error.c_str());
  return false;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (WriteWholeFile(path, bytes)) return true;
  std::fprintf(stderr, "velvane-data: cannot write %s\n", path.c_str());
  return false;
}

// The whole text must be a number in the given base: "64px" stops at the p and is refused. Base 16
// takes colours with or without a leading 0x.
bool ParseNumber(const std::string& text, unsigned long* value, int base = 10) {
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, base);
  return !text.empty() && *end == 0;
}

int RunTga(const Args& args) {
  std::vector<std::string> files;
  TgaWriteOptions options;
  // -1 means no --format was given, and the image then keeps the format it was loaded in.
  long format = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--rle") options.runLength = true;
    else if (args[i] == "--bottom-up") options.topFirst = false;
    else if (args[i] == "--format" && i + 1 < args.size()) format = std::strtol(args[++i].c_str(), nullptr, 10);
    else files.push_back(args[i]);
  }
  if (files.size() != 2) return BadArguments();
  Image image;
  if (!ReadTga(files[0], &image)) return 1;
  if (format >= 0) image.ConvertTo(int(format));
  return WriteBytes(files[1], WriteTga(image, options)) ? 0 : 1;
}

// Reads every face before encoding, so one bad input stops the command with OUT.dds untouched.
int RunDds(const Args& args) {
  std::vector<std::string> files;
  long format = -1;
  bool mips = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--mips") mips = true;
    else if (args[i] == "--format" && i + 1 < args.size()) format = std::strtol(args[++i].c_str(), nullptr, 10);
    else files.push_back(args[i]);
  }
  // --format is required here, unlike in `tga`. Two files are the output and one picture, seven
  // the output and a cube map's six faces.
  if (format < 0 || (files.size() != 2 && files.size() != 7)) return BadArguments();
  // files[0] is the output, so files[i] fills faces[i - 1] and the faces reach EncodeDds in
  // command-line order.
  std::vector<Image> faces(files.size() - 1);
  for (size_t i = 1; i < files.size(); ++i)
    if (!ReadTga(files[i], &faces[i - 1])) return 1;
  std::vector<uint8_t> dds = EncodeDds(faces, int(format), mips);
  // An empty result is the encoder's refusal, so it is reported and no file is opened.
  if (dds.empty()) {
    std::fprintf(stderr, "velvane-data dds: format %ld or these image sizes cannot be written\n", format);
    return 1;
  }
  return WriteBytes(files[0], dds) ? 0 : 1;
}

int RunChecker(const Args& args) {
  unsigned long w = 0, h = 0, cell = 0, a = 0, b = 0;
  // The numbers are parsed before their ranges are tested. A TGA header holds width and height in
  // 16 bits, hence 65535. That limit also keeps w * h below 2^32, so it fits a 32-bit unsigned
  // long. A zero cell would divide by zero below.
  if (args.size() != 6 || !ParseNumber(args[1], &w) || !ParseNumber(args[2], &h) || !ParseNumber(args[3], &cell) ||
      !ParseNumber(args[4], &a, 16) || !ParseNumber(args[5], &b, 16) || w == 0 || h == 0 || w > 65535 ||
      h > 65535 || cell == 0)
    return BadArguments();
  std::vector<uint32_t> argb(w * h);
  // The colour follows the parity of cell column plus cell row. With CELL 8, pixel (7, 0) gives 0
  // + 0 and ARGB1, (8, 0) gives 1 + 0 and ARGB2, (8, 8) gives 1 + 1 and ARGB1 again. A size that
  // is no multiple of CELL cuts the last cells short.
  for (unsigned long y = 0; y < h; ++y)
    for (unsigned long x = 0; x < w; ++x) argb[y * w + x] = uint32_t(((x / cell + y / cell) & 1) ? b : a);
  Image image;
  image.SetFromArgb(argb.data(), uint32_t(w), uint32_t(h), 18);
  return WriteBytes(args[0], WriteTga(image)) ? 0 : 1;
}

Subcommand tga("tga", "IN.tga OUT.tga [--format 2|3|5|18] [--rle] [--bottom-up]",
               "rewrite a TGA image (format code 2, 3, 5 or 18; run-length; rows from the bottom)", &RunTga);
Subcommand dds("dds", "OUT.dds --format N [--mips] IN.tga [5 more faces]",
               "write a DDS texture (uncompressed or DXT1-5; six faces make a cube map)", &RunDds);
Subcommand checker("checker", "OUT.tga WIDTH HEIGHT CELL ARGB1 ARGB2 (colours in hex)",
                   "write a 32-bit checkerboard TGA image",
                   &RunChecker);

}  // namespace
}  // namespace vv::tool
