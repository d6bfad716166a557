// The texture operations of the render device: creation, DDS and TGA
// loading, sizes and formats.

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/FatalError.h"
#include "core/File.h"
#include "render/DdsFile.h"
#include "render/Image.h"
#include "render/RenderDevice.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"

namespace vv {

namespace {

// Number of halvings of `from` that still leave at least `to`.
uint32_t Doublings(uint32_t to, uint32_t from) {
  // Doubles `to` until the next step would pass `from`. With `to` 256 and `from` 1024 it goes
  // through 512 and 1024 and returns 2; with `to` 300 it stops at 600 and returns 1. The test for
  // zero matters: zero doubled stays zero, so the loop would not end.
  uint32_t n = 0;
  while (to * 2 <= from && to > 0) {
    to *= 2;
    ++n;
  }
  return n;
}

}  // namespace

// Ends by renumbering the texture list, as FailTexture does after a removal, so both ways of
// changing the set of textures finish with the same step.
DeviceTexture* RenderDevice::CreateTexture(const char* name, uint32_t flags) {
  DeviceTexture* t = new DeviceTexture(name, flags);
  RenumberTextureList();
  return t;
}

// The arguments have no effect and the result is 0 in every case.
int RenderDevice::RenumberTextures(int, int, int, int) {
  RenumberTextureList();
  return 0;
}

int RenderDevice::RenumberTextures2(int, int, int, int, int, int) {
  RenumberTextureList();
  return 0;
}

void RenderDevice::AdjustTextureSize(int* width, int* height, int mode, uint32_t flags) {
  // The qualifier is needed: inside the class the member of the same name hides the free function,
  // which also takes the device's caps and quality.
  vv::AdjustTextureSize(caps_, quality_, width, height, mode, flags);
}

int RenderDevice::ChooseTextureFormat(int format, int kind, int renderTarget, uint32_t flags) {
  // kFormatScreen stands in for a real format. It is resolved here because the free function is
  // not given screenFormat_.
  if (format == kFormatScreen) format = screenFormat_;
  return vv::ChooseTextureFormat(formatSupport_, format, kind, renderTarget, flags);
}

// Common exit for a failed creation; it returns null so that callers can return its result
// directly. It also releases a texture the caller passed in, so that pointer must not be used
// after a null result. The list entry goes first, while the object is still sure to exist.
DeviceTexture* RenderDevice::FailTexture(DeviceTexture* texture) {
  TextureList().RemoveItem(texture);
  texture->Release();
  RenumberTextureList();
  return nullptr;
}

DeviceTexture* RenderDevice::LoadTexture(DeviceTexture* texture, const char* fileName, uint32_t flags) {
  if (!texture) texture = CreateTexture(fileName, flags);
  std::string name = fileName ? fileName : "";
  // A DDS twin of the same name wins over the image itself.
  std::string dds = name.size() >= 3 ? name.substr(0, name.size() - 3) + "dds" : name;
  // The last three characters are swapped, so "road.tga" looks for "road.dds". Once that file
  // exists the choice is final: if its contents are not DDS the result is null, with no fall back
  // to the image.
  if (FileExists(dds.c_str(), kOpenRead | kOpenBinary)) {
    std::vector<uint8_t> data = ReadRequiredFile(dds.c_str(), kOpenBinary);
    DeviceTexture* result = IsDds(data.data(), data.size()) ? LoadDds(texture, data.data(), data.size(), flags)
                                                            : nullptr;
    RenumberTextureList();
    return result;
  }
  Image image;
  if (!LoadTga(name.c_str(), &image)) return nullptr;
  return CreateTextureFromImage(texture, image, flags);
}

DeviceTexture* RenderDevice::CreateTextureFromMemory(DeviceTexture* texture, const void* data, size_t size,
                                                     uint32_t flags) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Null is tested before IsDds looks at the bytes. Unlike a bad file in LoadTexture, bad memory
  // is reported as a fatal error.
  if (!bytes || !IsDds(bytes, size)) FatalError("Cannot create texture from memory!!");
  if (!texture) texture = CreateTexture("mem", flags);
  DeviceTexture* result = LoadDds(texture, bytes, size, flags);
  RenumberTextureList();
  return result;
}

// Fits the size and format to the device first, then creates the texture, then fills it face by
// face and level by level from the file. The valid state bit is set at the very end, so a load
// that stops halfway does not gain it here.
DeviceTexture* RenderDevice::LoadDds(DeviceTexture* texture, const uint8_t* data, size_t size, uint32_t flags) {
  DdsHeader header;
  std::string error;
  if (!ParseDds(data, size, &header, &error)) {
    std::fprintf(stderr, "render: %s: %s\n", texture->name.c_str(), error.c_str());
    return nullptr;
  }
  // A file with one level is treated like a request for one: one level is created, and kSizePow2
  // is not passed to the size adjustment.
  const bool single = (flags & kTexSingleLevel) || header.mipCount == 1;
  int w = int(header.width), h = int(header.height);
  AdjustTextureSize(&w, &h, single ? 0 : kSizePow2, flags);
  const int kind = header.IsCube() ? kKindCube : kKind2D;
  const int format = ChooseTextureFormat(header.format, kind, 0, flags);
  if (format == 0) return nullptr;
  // Levels larger than the texture are skipped in the file, not read.
  uint32_t skip = 0;
  // A 1024x512 file with 11 levels and a texture cut to 256x128 gives min(2, 2, 10) = 2, so
  // reading starts at the file's 256x128 level. If just one side shrank nothing is skipped. The
  // last term keeps at least one file level to read.
  if (header.mipCount > 1 && uint32_t(w) < header.width && uint32_t(h) < header.height)
    skip = std::min({Doublings(uint32_t(w), header.width), Doublings(uint32_t(h), header.height),
                     header.mipCount - 1});
  // A chain no longer than what the file holds below the skipped levels.
  const int levels = single ? 1 : int(header.mipCount - skip);
  const bool created = kind == kKindCube ? texture->CreateCube(w, levels, format)
                                         : texture->Create2D(w, h, levels, format, 0, kPoolManaged);
  if (!created) return nullptr;

  // Declared outside the face loop on purpose: after the first level that cannot be uploaded as it
  // is, the remaining levels and faces all go through FillLevel.
  bool direct = true;
  bool ok = true;
  for (uint32_t face = 0; face < header.Faces() && ok; ++face) {
    // Size of the current file level, started again for each face. The clamp to 1 keeps long thin
    // textures right: 256x4 shifted by 3 would otherwise have height 0.
    uint32_t lw = std::max<uint32_t>(1, header.width >> skip), lh = std::max<uint32_t>(1, header.height >> skip);
    for (int level = 0; level < texture->levels; ++level) {
      const uint32_t fileLevel = skip + uint32_t(level);
      const uint8_t* src = data + DdsLevelOffset(header, face, fileLevel);
      const uint32_t tw = std::max(1, texture->width >> level), th = std::max(1, texture->height >> level);
      // A raw upload needs the same format and exactly the same level size. If UploadLevel
      // refuses, control drops to FillLevel below for this same level.
      if (direct && header.format == format && tw == lw && th == lh) {
        direct = texture->UploadLevel(int(face), level, src);
        if (direct) {
          lw = std::max<uint32_t>(1, lw / 2);
          lh = std::max<uint32_t>(1, lh / 2);
          continue;
        }
      }
      direct = false;
      // FillLevel is given the file's own format, row size and rectangle, since each may differ
      // from what the texture level has.
      const Rect source{0, 0, int(lw), int(lh)};
      if (!texture->FillLevel(int(face), level, nullptr, src, header.format, int(LevelRowBytes(header.format, lw)),
                              source)) {
        ok = false;
        break;
      }
      lw = std::max<uint32_t>(1, lw / 2);
      lh = std::max<uint32_t>(1, lh / 2);
    }
  }
  if (!ok) return nullptr;
  texture->state |= kTexStateAttempted | kTexStateValid;
  return texture;
}

DeviceTexture* RenderDevice::CreateTextureFromImage(DeviceTexture* texture, const Image& image, uint32_t flags) {
  if (!texture) texture = CreateTexture("QDX9 bmp", flags);
  if (image.width == 0 || image.height == 0 || image.pixels.empty()) return FailTexture(texture);
  const int format = ChooseTextureFormat(image.format, kKind2D, 0, flags);
  int w = int(image.width), h = int(image.height);
  AdjustTextureSize(&w, &h, (flags & kTexSingleLevel) ? 0 : kSizePow2, flags);
  // The loop below counts to texture->levels, the number known after creation, not to the 0 passed
  // here.
  if (format == 0 || !texture->Create2D(w, h, (flags & kTexSingleLevel) ? 1 : 0, format, 0, kPoolManaged))
    return FailTexture(texture);
  // Palette images go through ARGB: the texture has no palette format.
  const Image* source = &image;
  // Lives outside the block because `source` may point to it until the last level is filled. The
  // image is const, so the conversion works on a copy.
  Image converted;
  if (image.format == kFormatP8 || image.format == kFormatBitmask) {
    converted = image;
    converted.ConvertTo(kFormatA8R8G8B8);
    source = &converted;
  }
  const Rect whole{0, 0, int(source->width), int(source->height)};
  // Each level is filled from the full-size image and not from the level above, which is why
  // `whole` stays the same throughout.
  for (int level = 0; level < texture->levels; ++level)
    if (!texture->FillLevel(0, level, nullptr, source->pixels.data(), source->format, int(source->pitch), whole))
      return FailTexture(texture);
  return texture;
}

DeviceTexture* RenderDevice::CreateCustomTexture(DeviceTexture* texture, int edge, int levels, int, int format,
                                                 int) {
  if (!texture) texture = CreateTexture("QDX9 custom", 0);
  if (format == kFormatScreen) format = screenFormat_;
  if (format != 0) {
    int w = edge, h = edge;
    // Both sides go in equal, but a cube has one edge, so the adjusted h is not used.
    vv::AdjustTextureSize(caps_, quality_, &w, &h, levels == 0 ? kSizePow2 : 0, kTexReduceNever);
    texture->CreateCube(w, levels, format);
  }
  return texture;
}

DeviceTexture* RenderDevice::CreateTexture2(DeviceTexture* texture, int width, int height, int levels, uint32_t usage,
                                            int format, int pool, uint32_t flags) {
  if (!texture) texture = CreateTexture("QDX9 custom", flags);
  if (format == kFormatScreen) format = screenFormat_;
  // Must come before Create2D, which receives the reduced usage. The other usage bits stay as they
  // were.
  if ((usage & kUsageDynamic) && !caps_.dynamicTextures) usage &= ~kUsageDynamic;
  const int chosen = ChooseTextureFormat(format, kKind2D, (usage & kUsageRenderTarget) ? 1 : 0, flags);
  AdjustTextureSize(&width, &height, (flags & kTexSingleLevel) ? 0 : kSizePow2, flags);
  if (chosen == 0 || !texture->Create2D(width, height, levels, chosen, usage, pool)) return FailTexture(texture);
  texture->state |= kTexStateValid;
  return texture;
}

DeviceTexture* RenderDevice::CreateDepthTexture(DeviceTexture* texture, int width, int height, int format) {
  if (!texture) texture = CreateTexture("QDX9 depth", kTexSingleLevel);
  if (format == kFormatScreen) format = screenFormat_;
  // Size and format go to the texture as given, apart from the screen format; neither
  // AdjustTextureSize nor ChooseTextureFormat is consulted.
  if (!texture->CreateDepth(width, height, format)) return FailTexture(texture);
  texture->state |= kTexStateValid;
  return texture;
}

DeviceTexture* RenderDevice::CreateRenderTarget(DeviceTexture* texture, int width, int height, int levels,
                                                int format) {
  // The usage bit also makes CreateTexture2 ask ChooseTextureFormat for a format that can be a
  // render target.
  return CreateTexture2(texture, width, height, levels, kUsageRenderTarget, format, kPoolDefault, 0x80E);
}

}  // namespace vv
