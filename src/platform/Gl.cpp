/*
 * Defines the GL function pointers and fills them through SDL, which needs a current GL context.
 * Loading stops at the first required function not found, while buffer storage is optional and
 * stays null without its extension.
 */
#include "platform/Gl.h"

#include <SDL.h>

#include <cstring>

namespace vv::gl {

#define VV_GL_DEFINE(type, name) type name = nullptr;
VV_GL_FUNCTIONS(VV_GL_DEFINE)
#undef VV_GL_DEFINE
PFNGLBUFFERSTORAGEPROC BufferStorage = nullptr;

bool LoadFunctions(const char** missing) {
#define VV_GL_LOAD(type, name)                                             \
  name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));        \
  if (!name) {                                                             \
    if (missing) *missing = "gl" #name;                                    \
    return false;                                                          \
  }
  // Has to run before the extension check below, which itself calls GL functions.
  VV_GL_FUNCTIONS(VV_GL_LOAD)
#undef VV_GL_LOAD
  BufferStorage = HasExtension("GL_ARB_buffer_storage")
                      ? reinterpret_cast<PFNGLBUFFERSTORAGEPROC>(SDL_GL_GetProcAddress("glBufferStorage"))
                      : nullptr;
  return true;
}

void ClearErrors() {
  // The bound ends the loop even if `GetError` keeps reporting an error, as it can without a
  // usable context.
  for (int i = 0; i < 64 && GetError() != GL_NO_ERROR; ++i) {
  }
}

bool HasExtension(const char* name) {
  GLint count = 0;
  GetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* ext = reinterpret_cast<const char*>(GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (ext && std::strcmp(ext, name) == 0) return true;
  }
  return false;
}

}  // namespace vv::gl
