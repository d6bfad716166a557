/*
 * Turns a texture format code into the storage, upload layout and channel swizzle for OpenGL. One
 * switch fills the record through a small helper, and a code that matches no case comes back with
 * valid still false. DXT codes either keep their blocks or fall through to 32-bit storage,
 * depending on s3tc.
 */
#include "render/GlTextureFormat.h"

#include "render/TextureFormat.h"

namespace vv {

GlTextureFormat GlFormatFor(int code, bool s3tc) {
  GlTextureFormat f;
  auto set = [&](GLenum internal, GLenum format, GLenum type) {
    f.valid = true;
    f.internalFormat = internal;
    f.format = format;
    f.type = type;
  };
  switch (code) {
    case kFormatX8R8G8B8:
      set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
      // The top byte is unused in this layout, so sampling takes alpha as 1 whatever the byte
      // holds.
      f.swizzle[3] = GL_ONE;
      break;
    case kFormatA8R8G8B8:
      set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
      break;
    case kFormatR8G8B8:
      set(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE);
      break;
    case kFormatR5G6B5:
      set(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
      break;
    case kFormatX1R5G5B5:
      set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
      f.swizzle[3] = GL_ONE;
      break;
    case kFormatA1R5G5B5:
      set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
      break;
    case kFormatA4R4G4B4:
      set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
      break;
    case kFormatA8:
      set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
      // The single byte is stored as red, then sampled as alpha with black colour.
      f.swizzle[0] = f.swizzle[1] = f.swizzle[2] = GL_ZERO;
      f.swizzle[3] = GL_RED;
      break;
    case kFormatDxt1:
    case kFormatDxt3:
    case kFormatDxt5:
      if (s3tc) {
        f.valid = true;
        f.compressed = true;
        f.internalFormat = code == kFormatDxt1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                           : code == kFormatDxt3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                 : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        break;
      }
      // Without S3TC support these codes join DXT2 and DXT4 below.
      [[fallthrough]];
    case kFormatDxt2:
    case kFormatDxt4:
      set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
      f.decode = true;
      break;
    default:
      break;  // palettes and bump-map formats have no device storage
  }
  return f;
}

}  // namespace vv
