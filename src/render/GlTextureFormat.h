#pragma once

// How each texture format code is stored in OpenGL.

#include "platform/Gl.h"

namespace vv {

struct GlTextureFormat {
  bool valid = false;
  GLenum internalFormat = 0;
  GLenum format = 0;        // upload layout of uncompressed data
  GLenum type = 0;
  bool compressed = false;  // uploaded as S3TC blocks
  bool decode = false;      // DXT data decoded on the CPU into RGBA8
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// `s3tc`: the context takes S3TC blocks. DXT2 and DXT4 (premultiplied) have
// no GL format and are always decoded.
GlTextureFormat GlFormatFor(int code, bool s3tc);

}  // namespace vv
