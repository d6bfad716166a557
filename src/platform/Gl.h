/*
 * Turns one list of pointer types and names into declarations of OpenGL function pointers, so that
 * a call such as gl::Clear(...) goes through a variable and not a linked symbol. The pointers are
 * shared by the whole program and can be called only after LoadFunctions has succeeded with a
 * context current; GlWindow::Create does this straight after making its context, and gives up on
 * the window if a name is missing. BufferStorage stands outside the list because a context may do
 * without it, so test it for null before each use. The constants at the top fill gaps in older
 * system headers.
 */
#pragma once

// The OpenGL 3.3 core entry points the renderer uses, fetched from the
// current context's driver through SDL (no link-time dependency on a GL
// library). Code that draws includes this header and writes `gl::Clear(...)`.

#include <GL/glcorearb.h>

// S3TC block formats (an extension, so not in the core header on every
// system).
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
// The guard above tests this one name for the whole group, so a header that defines it is taken to
// define the other three as well. Both DXT1 formats store a 4x4 block in 8 bytes: a 256x256 level
// has 64 x 64 = 4096 blocks and takes 32768 bytes. This one can also mark a texel as fully
// transparent, which the RGB format reads as opaque black.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
// DXT3 takes 16 bytes a block, twice the size of DXT1: 16 texels with 4 bits of alpha each make 8
// bytes, followed by 8 bytes of colour. The same 256x256 level therefore needs 65536 bytes, and
// the size passed to CompressedTexImage2D has to match the format or the call fails with
// GL_INVALID_VALUE.
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
// DXT5 has the same block size as DXT3 but stores alpha as two end values and a 3-bit index per
// texel: 2 + 16 * 3 / 8 = 8 bytes. The two formats cannot stand in for each other, although their
// data sizes are equal. Levels smaller than a block still take a whole one, so a 1x1 level is 16
// bytes here.
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
// Anisotropic filtering (core only from 4.6).
#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
// The limit to read with GetFloatv; the name above is the setting for a texture or sampler, which
// must be at least 1. Defining the numbers does not make the feature available: on a 3.3 context
// it comes from an extension, so check for it with HasExtension first, or the driver answers with
// GL_INVALID_ENUM. As with the S3TC group, one guard covers both names.
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

// The single list of required entry points, each given as its pointer type and its name without
// the gl prefix. The caller passes a macro as X, which is applied to each pair in turn:
// X(PFNGLCLEARPROC, Clear) becomes whatever that macro makes of the type and the name. An entry
// here is mandatory, since the loader reports failure for a missing one and no window opens, so
// keep to functions a 3.3 core context has and declare newer ones separately, as BufferStorage is.
// Every line but the last needs its trailing backslash, or the list ends early.
#define VV_GL_FUNCTIONS(X)                                                          \
  X(PFNGLGETSTRINGPROC, GetString)                                                  \
  X(PFNGLGETSTRINGIPROC, GetStringi)                                                \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                              \
  X(PFNGLGETFLOATVPROC, GetFloatv)                                                  \
  X(PFNGLGETERRORPROC, GetError)                                                    \
  X(PFNGLVIEWPORTPROC, Viewport)                                                    \
  X(PFNGLSCISSORPROC, Scissor)                                                      \
  X(PFNGLDEPTHRANGEPROC, DepthRange)                                                \
  X(PFNGLCLEARPROC, Clear)                                                          \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                                \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                \
  X(PFNGLCLEARSTENCILPROC, ClearStencil)                                            \
  X(PFNGLENABLEPROC, Enable)                                                        \
  X(PFNGLDISABLEPROC, Disable)                                                      \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                                  \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                  \
  X(PFNGLCOLORMASKPROC, ColorMask)                                                  \
  X(PFNGLSTENCILMASKPROC, StencilMask)                                              \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                                  \
  X(PFNGLFRONTFACEPROC, FrontFace)                                                  \
  X(PFNGLFINISHPROC, Finish)                                                        \
  X(PFNGLFLUSHPROC, Flush)                                                          \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                              \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                                \
  X(PFNGLREADBUFFERPROC, ReadBuffer)                                                \
  X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                                \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                              \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                        \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                              \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                          \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                          \
  X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                            \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                          \
  X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                                        \
  X(PFNGLGETTEXIMAGEPROC, GetTexImage)                                              \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                      \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                      \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                            \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                      \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                        \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                    \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                              \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                    \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                              \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                      \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                                \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                          \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                                \
  X(PFNGLBUFFERDATAPROC, BufferData)                                                \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                          \
  X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                                        \
  X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                              \
  X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                        \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                      \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                      \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                              \
  X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer)                            \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                      \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                    \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                        \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                        \
  X(PFNGLCREATESHADERPROC, CreateShader)                                            \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                            \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                          \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                              \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                    \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                            \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                          \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                            \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                              \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                            \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                  \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                          \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                                \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                                  \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                    \
  X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                            \
  X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                              \
  X(PFNGLCULLFACEPROC, CullFace)                                                    \
  X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                          \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                \
  X(PFNGLGENSAMPLERSPROC, GenSamplers)                                              \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                        \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                                              \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                  \
  X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                  \
  X(PFNGLBINDBUFFERRANGEPROC, BindBufferRange)                                      \
  X(PFNGLFENCESYNCPROC, FenceSync)                                                  \
  X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync)                                        \
  X(PFNGLDELETESYNCPROC, DeleteSync)

namespace vv::gl {

// Buffer storage (GL 4.4), loaded where the context has it: null elsewhere.
extern PFNGLBUFFERSTORAGEPROC BufferStorage;

// Turns a pair into a declaration, for example extern PFNGLCLEARPROC Clear; for the first clear
// call. The semicolon belongs to the macro because the list puts no separator between its entries.
// With extern, the header can be included in many sources while each pointer has a single
// definition elsewhere.
#define VV_GL_DECLARE(type, name) extern type name;
// Expanded inside vv::gl, so the short names stay clear of other code's Clear, Enable or Flush.
// The helper macro is dropped right after, while the list macro stays defined for sources that
// include this header and need to expand it again.
VV_GL_FUNCTIONS(VV_GL_DECLARE)
#undef VV_GL_DECLARE

// Fetches every entry point from the current context. False (with the
// missing name in `missing`) when the driver lacks one.
bool LoadFunctions(const char** missing);

// Drops errors left by earlier calls, so the next check sees only its own.
void ClearErrors();

// True when the current context lists the extension.
bool HasExtension(const char* name);

}  // namespace vv::gl
