/*
 * Creates, fills and releases the GL textures of the device and keeps every DeviceTexture in one
 * list, which the pool functions at the end walk. The create functions drop the old GL texture,
 * store the description in the fields and allocate all levels; Recreate replays those fields
 * later. Pixels arrive through LockLevel and UnlockLevel, FillLevel, or a blit in UpdateFrom, and
 * success marks the texture valid. The functions bind the texture on the active unit and leave it
 * bound, so callers cannot count on their earlier binding.
 */
#include "render/DeviceTexture.h"

#include <algorithm>
#include <cstring>

#include "platform/Gl.h"
#include "render/Dxt.h"
#include "render/GlTextureFormat.h"
#include "render/Image.h"
#include "render/TextureFormat.h"

namespace vv {

namespace {

// Sum of `size` over live colour textures; depth textures add 0.
size_t g_textureBytes = 0;
// Read both when a texture is created and when it is uploaded, so set it before the first texture
// is made: a change in between could select a different GL format for the same texture.
bool g_s3tc = false;

int LevelSide(int side, int level) { return std::max(1, side >> level); }

// The whole source rectangle as ARGB words.
std::vector<uint32_t> SourceToArgb(const uint8_t* src, int format, int pitch, const Rect& r) {
  // The caller guarantees a non-empty rectangle inside the source. Its size cannot be checked
  // here, since only a pointer and a pitch are known.
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (IsCompressedFormat(format)) {
    // Block data: the rectangle starts on a block and rows are block rows.
    const uint8_t* start = src + size_t(r.top / 4) * pitch + size_t(r.left / 4) * DxtBlockBytes(format);
    std::vector<uint32_t> out(size_t(w) * h);
    // Rounds up so that a partly used block is still read: a width of 6 takes (6 + 3) / 4 = 2
    // blocks.
    const int bw = (w + 3) / 4, bh = (h + 3) / 4;
    uint32_t px[16];
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        DecodeDxtBlock(format, start + size_t(by) * pitch + size_t(bx) * DxtBlockBytes(format), px);
        // A block always decodes to 16 pixels, and those past the rectangle are dropped. At width
        // 6 the second block supplies columns 4 and 5 only.
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x)
            if (bx * 4 + x < w && by * 4 + y < h) out[size_t(by * 4 + y) * w + bx * 4 + x] = px[y * 4 + x];
      }
    return out;
  }
  Image image;
  // Rows are copied one by one because the source pitch and the image's pitch may differ.
  image.Create(uint32_t(w), uint32_t(h), format);
  const size_t bpp = image.bytesPerPixel;
  for (int y = 0; y < h; ++y)
    std::memcpy(&image.pixels[size_t(y) * image.pitch], src + size_t(r.top + y) * pitch + r.left * bpp, w * bpp);
  return image.ConvertToArgb();
}

// Box filter: each target pixel averages the source pixels its area covers
// (at least one).
std::vector<uint32_t> BoxResample(const std::vector<uint32_t>& src, int sw, int sh, int dw, int dh) {
  if (sw == dw && sh == dh) return src;
  std::vector<uint32_t> out(size_t(dw) * dh);
  for (int y = 0; y < dh; ++y) {
    // Spans come from integer division, in 64 bits so the product cannot overflow. From 3 rows to
    // 2, target row 0 covers row 0 and row 1 covers rows 1 and 2. From 2 rows to 4, the span would
    // sometimes be empty, and the max keeps one row: target row 0 has 0 to 0, made 0 to 1.
    int y0 = int(int64_t(y) * sh / dh), y1 = std::max(y0 + 1, int(int64_t(y + 1) * sh / dh));
    for (int x = 0; x < dw; ++x) {
      int x0 = int(int64_t(x) * sw / dw), x1 = std::max(x0 + 1, int(int64_t(x + 1) * sw / dw));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          uint32_t c = src[size_t(sy) * sw + sx];
          for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 255;
        }
      const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
      uint32_t c = 0;
      // Adding n / 2 rounds to nearest: a channel sum of 6 over 4 pixels gives (6 + 2) / 4 = 2,
      // where plain division would give 1.
      for (int k = 0; k < 4; ++k) c |= uint32_t((sum[k] + n / 2) / n) << (8 * k);
      out[size_t(y) * dw + x] = c;
    }
  }
  return out;
}

}  // namespace

// Built on first use, so a texture constructed during static initialisation finds it ready. The
// DeviceTexture constructor calls this, so the list also outlives static textures.
NodeList<DeviceTexture>& TextureList() {
  static NodeList<DeviceTexture> list;
  return list;
}

// Numbers follow list order from 1, so a texture's id can change once an earlier one has left the
// list.
void RenumberTextureList() {
  int id = 1;
  for (DeviceTexture* t : TextureList()) t->id = id++;
}

size_t TextureMemory() { return g_textureBytes; }
void SetTextureCompressionSupport(bool s3tc) { g_s3tc = s3tc; }
bool TextureCompressionSupport() { return g_s3tc; }

DeviceTexture::DeviceTexture(const char* n, uint32_t f) : flags(f), name(n ? n : "") {
  TextureList().PushBack(this);
}

// The GL texture goes first, while `size` still holds the amount to take off the total.
DeviceTexture::~DeviceTexture() {
  ReleaseObject();
  TextureList().RemoveItem(this);
}

uint32_t DeviceTexture::GlTarget() const { return kind == kKindCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }

// Clears fields only. A live GL texture has to go through ReleaseObject first, or its name and its
// share of the memory total would be left behind.
void DeviceTexture::ResetFields() {
  kind = kKindNone;
  state = 0;
  flags = 0;
  id = 0;
  width = height = levels = 0;
  extra[0] = extra[1] = 0;
  size = 0;
  object = 0;
  glFormat = 0;
}

// Keeps the description and the state bits, which is what allows Recreate to build the texture
// again.
void DeviceTexture::ReleaseObject() {
  if (!object) return;
  GLuint name = object;
  gl::DeleteTextures(1, &name);
  object = 0;
  g_textureBytes -= size;
}

// Arguments are passed by value, so Recreate can hand in this object's own fields. Sides below 1
// become 1.
bool DeviceTexture::Create2D(int w, int h, int levelCount, int code, uint32_t use, int inPool) {
  ReleaseObject();
  kind = kKind2D;
  format = code;
  width = std::max(1, w);
  height = std::max(1, h);
  usage = use;
  pool = inPool;
  return CreateColorObject(levelCount);
}

bool DeviceTexture::CreateCube(int edge, int levelCount, int code) {
  ReleaseObject();
  kind = kKindCube;
  format = code;
  width = height = std::max(1, edge);
  // Cube maps are put in the managed pool, so the default-pool functions below pass over them.
  pool = kPoolManaged;
  usage = 0;
  return CreateColorObject(levelCount);
}

bool DeviceTexture::CreateColorObject(int levelCount) {
  gl::ClearErrors();
  // Set before anything can fail, so that RecreateDefaultPoolTextures also retries a texture whose
  // first creation failed.
  state |= kTexStateAttempted;
  const uint32_t full = FullChainLevels(uint32_t(width), uint32_t(height));
  // Zero or less asks for the full chain, and a larger count is cut to it. A 4 x 4 texture has 3
  // levels (4, 2, 1), so a request for 10 gives 3.
  levels = levelCount <= 0 ? int(full) : std::min<int>(levelCount, int(full));
  GlTextureFormat f = GlFormatFor(format, g_s3tc);
  if (!f.valid) return false;
  glFormat = f.internalFormat;
  const GLenum target = GlTarget();
  const int faces = kind == kKindCube ? 6 : 1;
  GLuint name = 0;
  gl::GenTextures(1, &name);
  gl::BindTexture(target, name);
  for (int face = 0; face < faces; ++face)
    for (int l = 0; l < levels; ++l) {
      const int lw = LevelSide(width, l), lh = LevelSide(height, l);
      const GLenum image = kind == kKindCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
      if (f.compressed) {
        // Compressed levels start as zero blocks of the exact size GL expects; uncompressed levels
        // are allocated with undefined contents.
        std::vector<uint8_t> zero(LevelBytes(format, lw, lh), 0);
        gl::CompressedTexImage2D(image, l, f.internalFormat, lw, lh, 0, GLsizei(zero.size()), zero.data());
      } else {
        gl::TexImage2D(image, l, GLint(f.internalFormat), lw, lh, 0, f.format, f.type, nullptr);
      }
    }
  // GL would otherwise expect a chain down to 1 x 1 and treat a shorter one as incomplete when a
  // mipmap filter is used.
  gl::TexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
  gl::TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl::TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl::TexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
  if (gl::GetError() != GL_NO_ERROR) {
    gl::DeleteTextures(1, &name);
    return false;
  }
  object = name;
  // ReleaseObject later subtracts this same value, so `size` must not change while the object
  // lives.
  size = faces * ChainBytes(format, uint32_t(width), uint32_t(height), uint32_t(levels));
  g_textureBytes += size;
  return true;
}

bool DeviceTexture::CreateDepth(int w, int h, int code) {
  ReleaseObject();
  gl::ClearErrors();
  kind = kKindDepth;
  format = code;
  width = std::max(1, w);
  height = std::max(1, h);
  levels = 1;
  // Depth textures are in the default pool, so they are released and made again with the other
  // textures of that pool.
  pool = kPoolDefault;
  usage = kUsageDepthStencil;
  state |= kTexStateAttempted;
  // Of the depth formats, GL guarantees D16 and packed D24S8 as render
  // targets: 16-bit requests take D16, the rest D24S8.
  const bool narrow = code != kFormatX8R8G8B8 && code != kFormatA8R8G8B8;
  depthFormat = narrow ? DepthFormat::D16 : DepthFormat::D24S8;
  glFormat = narrow ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
  GLuint name = 0;
  gl::GenTextures(1, &name);
  gl::BindTexture(GL_TEXTURE_2D, name);
  if (narrow)
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                   nullptr);
  else
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, width, height, 0, GL_DEPTH_STENCIL,
                   GL_UNSIGNED_INT_24_8, nullptr);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (gl::GetError() != GL_NO_ERROR) {
    gl::DeleteTextures(1, &name);
    return false;
  }
  object = name;
  // Depth textures are left out of the memory total, and ReleaseObject then subtracts 0.
  size = 0;
  return true;
}

// Restores the storage from the stored description, not the pixels. `levels` already holds the
// final count, so the same chain results. A texture that was never given a kind returns false.
bool DeviceTexture::Recreate() {
  switch (kind) {
    case kKindDepth: return CreateDepth(width, height, format);
    case kKind2D: return Create2D(width, height, levels, format, usage, pool);
    case kKindCube: return CreateCube(width, levels, format);
    default: return false;
  }
}

// Wrap modes belong to the GL texture object, so they have to be set again after the texture is
// recreated.
void DeviceTexture::SetAddressClamp(bool u, bool v) {
  if (!object || kind == kKindDepth) return;
  gl::BindTexture(GlTarget(), object);
  gl::TexParameteri(GlTarget(), GL_TEXTURE_WRAP_S, u ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  gl::TexParameteri(GlTarget(), GL_TEXTURE_WRAP_T, v ? GL_CLAMP_TO_EDGE : GL_REPEAT);
}

// Replaces one whole level. `data` must hold LevelBytes for that level in the texture's own
// format, with rows padded to 4 bytes.
bool DeviceTexture::UploadLevel(int face, int level, const uint8_t* data) {
  if (!object || kind == kKindDepth || level < 0 || level >= levels) return false;
  if (face < 0 || face >= (kind == kKindCube ? 6 : 1)) return false;
  const int lw = LevelSide(width, level), lh = LevelSide(height, level);
  const GLenum target = kind == kKindCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
  GlTextureFormat f = GlFormatFor(format, g_s3tc);
  gl::ClearErrors();
  gl::BindTexture(GlTarget(), object);
  // Matches the padded rows: a 3-pixel row of 16-bit pixels is 6 bytes, and the next row starts at
  // byte 8.
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (f.compressed) {
    gl::CompressedTexImage2D(target, level, f.internalFormat, lw, lh, 0, GLsizei(LevelBytes(format, lw, lh)), data);
  } else if (f.decode) {
    // Without driver support for the block format, the blocks are unpacked here and uploaded as
    // plain pixels.
    std::vector<uint32_t> argb = DecodeDxt(format, data, uint32_t(lw), uint32_t(lh));
    gl::TexImage2D(target, level, GLint(f.internalFormat), lw, lh, 0, f.format, f.type, argb.data());
  } else {
    gl::TexImage2D(target, level, GLint(f.internalFormat), lw, lh, 0, f.format, f.type, data);
  }
  return gl::GetError() == GL_NO_ERROR;
}

// Goes through ARGB words whatever the two formats are: the source is decoded, scaled to the
// destination size and then encoded or handed to GL. A null `dest` means the whole level.
bool DeviceTexture::FillLevel(int face, int level, const Rect* dest, const void* source, int sourceFormat,
                              int sourcePitch, const Rect& sourceRect) {
  if (!object || !source || level < 0 || level >= levels) return false;
  const int sw = sourceRect.right - sourceRect.left, sh = sourceRect.bottom - sourceRect.top;
  // Only the left and top edges can be tested. That right and bottom lie inside the source is up
  // to the caller.
  if (sw <= 0 || sh <= 0 || sourceRect.left < 0 || sourceRect.top < 0) return false;
  const int lw = LevelSide(width, level), lh = LevelSide(height, level);
  Rect d = dest ? *dest : Rect{0, 0, lw, lh};
  // The destination must be non-empty and inside the level; it is refused rather than clipped.
  if (d.left < 0 || d.top < 0 || d.right > lw || d.bottom > lh || d.right <= d.left || d.bottom <= d.top)
    return false;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  std::vector<uint32_t> argb = BoxResample(
      SourceToArgb(static_cast<const uint8_t*>(source), sourceFormat, sourcePitch, sourceRect), sw, sh, dw, dh);

  if (kind == kKindDepth) return false;
  GlTextureFormat f = GlFormatFor(format, g_s3tc);
  const GLenum target = kind == kKindCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
  bool ok;
  if (f.compressed) {
    // Blocks are encoded for the whole level only.
    if (dw != lw || dh != lh) return false;
    // UploadLevel takes a complete level of blocks, which is why a partial destination was
    // refused. A DXT texture that GL holds decoded takes the other branch and does accept one.
    std::vector<uint8_t> blocks = EncodeDxt(format, argb.data(), uint32_t(lw), uint32_t(lh));
    ok = UploadLevel(face, level, blocks.data());
  } else {
    gl::ClearErrors();
    gl::BindTexture(GlTarget(), object);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (format == kFormatA8) {
      std::vector<uint8_t> alpha(argb.size());
      for (size_t i = 0; i < argb.size(); ++i) alpha[i] = uint8_t(argb[i] >> 24);
      // The alpha bytes are packed without row padding, so a width of 5 would be read wrongly with
      // an alignment of 4. The value is put back right after.
      gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
      gl::TexSubImage2D(target, level, d.left, d.top, dw, dh, GL_RED, GL_UNSIGNED_BYTE, alpha.data());
      gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    } else {
      // GL converts the words to the texture's internal format.
      gl::TexSubImage2D(target, level, d.left, d.top, dw, dh, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
    }
    ok = gl::GetError() == GL_NO_ERROR;
  }
  if (ok) state |= kTexStateAttempted | kTexStateValid;
  return ok;
}

// Hands out a CPU copy of one level, which reaches GL in UnlockLevel. One level can be locked at a
// time. The rectangle and flags are ignored, so `bits` always points at the start of the level.
bool DeviceTexture::LockLevel(int face, int level, int* pitch, void** bits, const Rect*, uint32_t) {
  if (!object || kind == kKindDepth || level < 0 || level >= levels || lockLevel_ >= 0) return false;
  if (face < 0 || face >= (kind == kKindCube ? 6 : 1)) return false;
  const int lw = LevelSide(width, level), lh = LevelSide(height, level);
  // The buffer starts as zeros, not as the current pixels. The caller must write the entire level,
  // because UnlockLevel uploads all of it.
  lockBuffer_.assign(LevelBytes(format, uint32_t(lw), uint32_t(lh)), 0);
  lockFace_ = face;
  lockLevel_ = level;
  *pitch = int(LevelRowBytes(format, uint32_t(lw)));
  *bits = lockBuffer_.data();
  return true;
}

void DeviceTexture::UnlockLevel(int face, int level) {
  // A face or level other than the locked one is ignored, and the lock stays open.
  if (face != lockFace_ || level != lockLevel_) return;
  // A failed upload leaves the valid bit as it was, but the lock still ends and the written pixels
  // are dropped.
  if (UploadLevel(face, level, lockBuffer_.data())) state |= kTexStateValid;
  lockFace_ = lockLevel_ = -1;
  lockBuffer_.clear();
  // clear() alone would keep the capacity, and each texture would hold on to a level's worth of
  // memory.
  lockBuffer_.shrink_to_fit();
}

// Copies level 0 on the GPU, scaling with nearest sampling when the sizes differ. Other levels
// keep their contents, and anything but a pair of 2D textures with live objects is ignored.
void DeviceTexture::UpdateFrom(DeviceTexture* source) {
  if (!source || !source->object || !object || source->kind != kKind2D || kind != kKind2D) return;
  // The bindings are saved and restored so that the caller goes on drawing to the same
  // framebuffer.
  GLint previousRead = 0, previousDraw = 0;
  gl::GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  gl::GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  GLuint fbo[2];
  gl::GenFramebuffers(2, fbo);
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, fbo[0]);
  gl::FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source->object, 0);
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[1]);
  gl::FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, object, 0);
  gl::BlitFramebuffer(0, 0, source->width, source->height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
  gl::DeleteFramebuffers(2, fbo);
  state |= kTexStateValid;
}

void ReleaseDefaultPoolTextures() {
  for (DeviceTexture* t : TextureList()) {
    if (t->pool != kPoolDefault || !t->object) continue;
    t->ReleaseObject();
    // The attempted bit stays set, as RecreateDefaultPoolTextures looks for it.
    t->state = (t->state | kTexStateLost) & ~kTexStateValid;
  }
}

void RecreateDefaultPoolTextures() {
  for (DeviceTexture* t : TextureList()) {
    // Skips textures that were never created and those that still have an object, so a second call
    // does no harm and retries only the failures.
    if (t->pool != kPoolDefault || !(t->state & kTexStateAttempted) || t->object) continue;
    // Only the lost bit is cleared. The valid bit stays off until the texture is filled again,
    // since the new storage has no pixels.
    if (t->Recreate()) t->state &= ~kTexStateLost;
  }
}

// The GL textures are deleted before the list is emptied, because the list is the only way to
// reach them here. Afterwards the pool functions no longer visit these textures.
void ReleaseAllTextures() {
  for (DeviceTexture* t : TextureList()) t->ReleaseObject();
  TextureList().Clear();
}

}  // namespace vv
