/*
 * Runs a display's drawing device from listing the displays to closing the window.
 * CreateRenderDevices makes one device per display without a window; CreateWindowAndDevice then
 * opens the window and builds the GL objects, and Shutdown takes them down while the context still
 * exists. A frame is drawn into an off-screen back buffer, a smaller scene buffer or the window
 * itself, and Present brings it to the screen. Callers give viewports in whole-size, top-first
 * coordinates, and GlRect converts them for the current destination. Viewport and shader constants
 * are kept in members, and constantsDirty_ tells UploadConstants when to send them on.
 */
#include "render/RenderDevice.h"

#include "core/SaveFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Gl.h"
#include "render/BmpFile.h"
#include "render/FirstPresent.h"
#include "render/GlTextureFormat.h"
#include "render/PostProcessor.h"
#include "render/Shader.h"
#include "render/ShaderPrelude.h"
#include "render/TextureFormat.h"

namespace vv {

using platform::DisplayFormat;

namespace {

// A format outside these four gives kFormatNone; CreateWindowAndDevice tests the result for zero
// and then takes X8R8G8B8.
int FormatCodeOf(DisplayFormat f) {
  switch (f) {
    case DisplayFormat::X8R8G8B8: return kFormatX8R8G8B8;
    case DisplayFormat::R5G6B5: return kFormatR5G6B5;
    case DisplayFormat::X1R5G5B5: return kFormatX1R5G5B5;
    case DisplayFormat::R8G8B8: return kFormatR8G8B8;
    default: return kFormatNone;
  }
}

// Of the depth formats, GL guarantees these two as framebuffer attachments.
bool DepthFormatAccepted(DepthFormat f) { return f == DepthFormat::D16 || f == DepthFormat::D24S8; }

}  // namespace

RenderDevice::RenderDevice() = default;

// Shutdown returns early when no window is open, so a device that was only listed, or was shut
// down before, can be deleted too.
RenderDevice::~RenderDevice() {
  Shutdown();
  modes_.clear();
}

// The GL context and the global renderer pointer change together, so that code going through
// CurrentRenderer draws in the context that is current.
void RenderDevice::MakeCurrent() {
  window_.MakeCurrent();
  SetCurrentRenderer(this);
}

void RenderDevice::ResetFrameStats() {
  for (float& f : frameStats_) f = 0;
}

// Runs before there is a GL context, so what it stores about the hardware is provisional until
// CreateWindowAndDevice can ask GL.
void RenderDevice::ReadAdapterInfo(const platform::DisplayInfo& display) {
  info_.ordinal = display.index;
  auto accepts = [](DisplayFormat) { return true; };
  modes_.clear();
  EnumerateDisplayModes(display.modes, DisplayFormat::X8R8G8B8, accepts, modes_);
  EnumerateDisplayModes(display.modes, DisplayFormat::R5G6B5, accepts, modes_);
  // Multisampled back buffers are not offered: the masks stay 0.
  SortDisplayModes(modes_);
  // Every GL 3.3 device runs the programs these flags stand for; DXT data is
  // decoded on the CPU where S3TC is missing.
  info_.flags = kCapsHardwareTnl | kCapsPixelShader11 | kCapsPixelShader20 | kCapsDxt;
  // Replaced by the queried limit once a context exists.
  info_.maxAnisotropy = 16;
  adapterName_ = "OpenGL display " + std::to_string(display.index) + ": " + display.name;
  description_ = adapterName_;
  // This pointer looks into description_'s own storage, so it has to be set again after each
  // change of that string, as CreateWindowAndDevice does.
  info_.description = description_.c_str();
  // A stable 16-byte identifier from the display's name and index.
  uint64_t h = 1469598103934665603ull ^ uint64_t(display.index);
  // The hash carries on from byte to byte and takes in the whole name again each time, keeping its
  // top eight bits. The cast to uint8_t keeps characters above 127 from being sign-extended into
  // the upper bits.
  for (int i = 0; i < 16; ++i) {
    for (char c : display.name) h = (h ^ uint8_t(c)) * 1099511628211ull;
    h = (h ^ uint64_t(i)) * 1099511628211ull;
    identifier_[i] = uint8_t(h >> 56);
  }
}

// The list holds plain pointers made with new; FreeRenderDevices deletes them.
void CreateRenderDevices(RenderDeviceList& devices) {
  for (const platform::DisplayInfo& display : platform::QueryDisplays()) {
    auto* device = new RenderDevice();
    device->ReadAdapterInfo(display);
    devices.PushBack(device);
  }
}

// Searches description_, which holds the GL renderer's name only after CreateWindowAndDevice has
// added it. Asked earlier, it sees no more than the display's name.
bool RenderDevice::SoftwareRasterizer() const {
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (description_.find(name) != std::string::npos) return true;
  return false;
}

// Deleting a device also shuts it down, closing a window that is still open.
void FreeRenderDevices(RenderDeviceList& devices) {
  for (RenderDevice* d : devices) delete d;
  devices.Clear();
}

// Returns the window's native handle, or null when the size is not positive or when the window or
// back buffer cannot be made. The steps depend on each other: the window brings the GL context,
// the context gives the limits and the renderer's name, and those decide the buffers and formats
// that follow.
void* RenderDevice::CreateWindowAndDevice(void*, const char* caption, const DisplayMode& mode, int refreshRate,
                                          int, uint32_t flags) {
  // Zeroed constants are marked dirty as well, so that the first upload sends them instead of
  // leaving the GL buffers undefined.
  std::memset(vertexConstants_, 0, sizeof(vertexConstants_));
  std::memset(pixelConstants_, 0, sizeof(pixelConstants_));
  constantsDirty_ = true;
  quality_ = 4;
  flags_ = flags;
  windowed_ = (flags & kDeviceWindowed) != 0;
  pixelConstantPath_ = (flags & kDevicePixelConstants) != 0;
  SetCurrentRenderer(this);

  platform::GlWindowParams p;
  p.caption = caption ? caption : "";
  p.display = info_.ordinal;
  p.width = mode.width;
  p.height = mode.height;
  p.refreshRate = windowed_ ? 0 : refreshRate;
  p.fullScreen = !windowed_;
  p.borderless = (flags & kDeviceBorderless) != 0;
  DisplayFormat format = mode.raw.format;
  if (windowed_) {
    // A window takes the desktop's format; borderless, also its size.
    std::vector<platform::DisplayInfo> displays = platform::QueryDisplays();
    // If the display is no longer listed, the requested mode's size and format stay. For example,
    // a borderless 800x600 request on a 1920x1080 desktop opens at 1920x1080, while a plain window
    // keeps 800x600.
    for (const platform::DisplayInfo& d : displays) {
      if (d.index != info_.ordinal) continue;
      format = d.desktop.format;
      if (p.borderless && d.desktop.width > 0) {
        p.width = d.desktop.width;
        p.height = d.desktop.height;
      }
    }
  }
  // Checked after the desktop's size was taken over, so a borderless request without a size of its
  // own can still pass.
  if (p.width <= 0 || p.height <= 0) return nullptr;
  if (!window_.Create(p)) {
    std::fprintf(stderr, "render: %s\n", window_.Error().c_str());
    return nullptr;
  }
  // The cursor shows over windows only.
  cursorShown_ = platform::GlWindow::ShowCursor(windowed_);
  width_ = p.width;
  height_ = p.height;
  colorBits_ = ColorBitsOf(format) ? ColorBitsOf(format) : 32;
  screenFormat_ = FormatCodeOf(format) ? FormatCodeOf(format) : kFormatX8R8G8B8;
  // The filter lets through D16 and D24S8 alone, and MakeFramebuffer relies on that: a format
  // without stencil gets 16 bits of depth there.
  depthFormat_ = ChooseDepthFormat(colorBits_ > 16, DepthFormatAccepted);

  gl::ClearErrors();
  GLint maxSize = 0;
  gl::GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  caps_ = TextureCaps{};
  caps_.maxWidth = caps_.maxHeight = maxSize > 0 ? maxSize : 2048;
  // Built afresh from adapterName_ so that opening a second window does not append the renderer's
  // name twice. It must happen before the SoftwareRasterizer calls below, which search this
  // string.
  description_ = adapterName_;
  if (const char* renderer = reinterpret_cast<const char*>(gl::GetString(GL_RENDERER)))
    description_ += std::string(" (") + renderer + ")";
  info_.description = description_.c_str();
  // A software rasteriser decodes a compressed block for every texel it
  // reads, several times the cost of a plain texel: there the blocks are
  // decoded once as they are uploaded, for the same colours.
  SetTextureCompressionSupport(gl::HasExtension("GL_EXT_texture_compression_s3tc") && !SoftwareRasterizer());
  // Besides drawing straight into the window, this flag also gates BeginReducedScene, so the
  // reduced scene is used on software renderers only.
  windowTargetAllowed_ = SoftwareRasterizer();
  // Core GL cannot tell the free texture memory; a fixed figure stands in.
  textureMemoryMb_ = 256;

  // The framebuffer may be half made here. It has to be released before the window is destroyed,
  // because ReleaseBackBuffer does nothing once the window is closed.
  if (!CreateBackBuffer()) {
    ReleaseBackBuffer();
    window_.Destroy();
    return nullptr;
  }
  // Core GL draws nothing without a vertex array bound, so one is made and bound for the device.
  gl::GenVertexArrays(1, &vertexArray_);
  gl::BindVertexArray(vertexArray_);
  // Vertices without a colour are white.
  gl::VertexAttrib4f(kAttribDiffuse, 1, 1, 1, 1);
  // Buffer 0 holds the vertex constants, 1 the pixel constants and 2 the layer block of
  // UploadConstants, whose 16 floats are the 64 bytes reserved here. UploadConstants falls back to
  // these when the ring has no room.
  gl::GenBuffers(3, constantBuffers_);
  for (int i = 0; i < 3; ++i) {
    gl::BindBuffer(GL_UNIFORM_BUFFER, constantBuffers_[i]);
    gl::BufferData(GL_UNIFORM_BUFFER, i == 0 ? sizeof(vertexConstants_) : i == 1 ? sizeof(pixelConstants_) : 64,
                   nullptr, GL_DYNAMIC_DRAW);
    gl::BindBufferBase(GL_UNIFORM_BUFFER, kVertexConstantBinding + i, constantBuffers_[i]);
  }
  // Ranges bound to a uniform block must start at a multiple of this value; 256 stands in when the
  // query gives nothing usable.
  GLint alignment = 256;
  gl::GetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  constantAlignment_ = alignment > 0 ? uint32_t(alignment) : 256u;
  // Room for some tens of draws a quarter at first, for the first frames;
  // a race's thousands of draws a frame grow it to some thousands a
  // quarter.
  constantRing_.Create(GL_UNIFORM_BUFFER, 256u << 10, constantAlignment_, 16u << 20);
  // Without one of the extensions the query itself would be a GL error, so the limit stays at 1,
  // which means no anisotropic filtering.
  GLint maxAnisotropy = 1;
  if (gl::HasExtension("GL_EXT_texture_filter_anisotropic") || gl::HasExtension("GL_ARB_texture_filter_anisotropic"))
    gl::GetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy);
  maxAnisotropy_ = maxAnisotropy > 1 ? maxAnisotropy : 1;
  info_.maxAnisotropy = maxAnisotropy_;
  gl::GenSamplers(4, samplers_);
  // What an effect's empty texture parameter reads: one white texel.
  const uint32_t white = 0xFFFFFFFFu;
  gl::GenTextures(1, &whiteTexture_);
  gl::BindTexture(GL_TEXTURE_2D, whiteTexture_);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  // GL's default minifying filter expects a full mipmap chain; limiting the texture to level 0
  // makes this single level complete.
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  Effect::SetWhiteTexture(whiteTexture_);
  samplersBound_ = false;
  gl::ClearErrors();
  // The matrices' initial values; the projection keeps depth in 0..1 for
  // distances 0.01 to 1 of a 45-degree-like default.
  world_ = view_ = camera_ = Matrix4::Identity();
  worldIsIdentity_ = true;
  projection_ = Matrix4::Identity();
  projection_.m[2][2] = 0.010101f;
  projection_.m[2][3] = 1;
  projection_.m[3][2] = 1.010101f;
  projection_.m[3][3] = 0;
  quadVertices_.assign(4 * kQuadBatchSize, Vertex2D{});
  quadCount_ = 0;
  depth2D_ = 0;
  material2D_ = nullptr;
  lineSurface_ = SurfaceRecord{};
  lineSurface_.vertexFormat = kVertex2DFormat;
  lineSurface_.vertexStride = sizeof(Vertex2D);
  lineSurface_.primitiveType = kLineList;
  lineMaterial_.Init();
  defaultMaterial_.Init();
  target_ = targetDepth_ = nullptr;
  pushed_ = false;
  // Options start from their defaults with each device; resets keep them.
  const int defaults[8] = {0, kCullNone, 1, kCompareLessEqual, kCompareGreater, 1, 1, 1};
  std::memcpy(options_, defaults, sizeof(options_));
  CreateSharedBuffers();
  BuildFormatSupport();
  ApplyDefaultStates();
  // BuildFormatSupport must have filled the table by now. Without this flag CreateCaptureTextures
  // makes no textures.
  if (formatSupport_[screenFormat_] & kSupportRenderTexture) info_.flags |= kCapsRenderTargetTexture;

  ready_ = deviceReady_ = true;
  SetViewport(0, 0, width_, height_, 0);
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 0.2f};
  const float red[4] = {0.275787f, 0.216859f, 0.077039f, 0.060481f};
  const float green[4] = {0.348686f, 0.296595f, 0.112902f, 0.108368f};
  const float blue[4] = {0.517011f, 0.484281f, 0.153699f, 0.144693f};
  SetAmbientSH(ambient, 0.44f, red, green, blue, 0);
  SetFogDistance(1.1f);
  // Clear is limited to the viewport, so it comes after the viewport was set to the whole target.
  Clear(0, 1.0f, kClearTarget | kClearDepth);
  return window_.Handle();
}

namespace {

// A framebuffer with a colour texture and, in the back buffer's depth
// format, a depth buffer; left bound. False when it is not complete.
bool MakeFramebuffer(int width, int height, DepthFormat depthFormat, uint32_t& fbo, uint32_t& depth,
                     DeviceTexture& texture) {
  // Drops older errors so that the check at the end reports on the calls made here.
  gl::ClearErrors();
  gl::GenFramebuffers(1, &fbo);
  gl::BindFramebuffer(GL_FRAMEBUFFER, fbo);
  GLuint color = 0;
  gl::GenTextures(1, &color);
  gl::BindTexture(GL_TEXTURE_2D, color);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl::BindTexture(GL_TEXTURE_2D, 0);
  // From here the texture record holds the GL name, and ReleaseFramebuffer frees the colour
  // texture through it.
  texture.object = color;
  texture.kind = kKind2D;
  texture.format = kFormatA8R8G8B8;
  texture.width = width;
  texture.height = height;
  texture.levels = 1;
  texture.usage = kUsageRenderTarget;
  texture.state |= kTexStateValid;
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
  if (depthFormat != DepthFormat::None) {
    // Depth and stencil share one renderbuffer, which needs the combined attachment point; depth
    // alone goes to its own.
    const bool stencil = HasStencil(depthFormat);
    gl::GenRenderbuffers(1, &depth);
    gl::BindRenderbuffer(GL_RENDERBUFFER, depth);
    gl::RenderbufferStorage(GL_RENDERBUFFER, stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16, width, height);
    gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                GL_RENDERBUFFER, depth);
  }
  // On failure the objects made so far stay in fbo, depth and texture, and the caller has to pass
  // them to ReleaseFramebuffer.
  const bool ok = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  return ok && gl::GetError() == GL_NO_ERROR;
}

// Zeroes the names, so a second call finds nothing to delete. The texture record itself survives
// without its GL object, ready to be filled again by MakeFramebuffer.
void ReleaseFramebuffer(uint32_t& fbo, uint32_t& depth, DeviceTexture* texture) {
  if (fbo) gl::DeleteFramebuffers(1, &fbo);
  if (texture) texture->ReleaseObject();
  if (depth) gl::DeleteRenderbuffers(1, &depth);
  fbo = depth = 0;
}

}  // namespace

// The record is created once and refilled on each reset, so pointers to it stay valid while the GL
// texture behind it changes.
bool RenderDevice::CreateBackBuffer() {
  if (!backTexture_) backTexture_ = std::make_unique<DeviceTexture>("back buffer", 0u);
  return MakeFramebuffer(width_, height_, depthFormat_, backFbo_, backDepth_, *backTexture_);
}

bool RenderDevice::CreateSceneBuffer(int width, int height) {
  // A buffer of the right size is kept from frame to frame. This path binds nothing, whereas
  // making a new one leaves it bound, so BeginReducedScene calls BindTarget in either case.
  if (sceneFbo_ && sceneTexture_->width == width && sceneTexture_->height == height) return true;
  ReleaseFramebuffer(sceneFbo_, sceneDepth_, sceneTexture_.get());
  if (!sceneTexture_) sceneTexture_ = std::make_unique<DeviceTexture>("reduced scene", 0u);
  if (MakeFramebuffer(width, height, depthFormat_, sceneFbo_, sceneDepth_, *sceneTexture_)) return true;
  ReleaseFramebuffer(sceneFbo_, sceneDepth_, sceneTexture_.get());
  return false;
}

// The GL names can be deleted only while the window's context exists. reduced_ is cleared along
// with the scene buffer it stands for.
void RenderDevice::ReleaseBackBuffer() {
  if (!window_.IsOpen()) return;
  reduced_ = false;
  ReleaseFramebuffer(sceneFbo_, sceneDepth_, sceneTexture_.get());
  ReleaseFramebuffer(backFbo_, backDepth_, backTexture_.get());
}

// Silently leaves the frame at full size unless the post detail is lowest, the scale lies strictly
// between 0 and 1 and drawing goes to the back buffer. Callers keep giving whole-size coordinates
// either way.
void RenderDevice::BeginReducedScene() {
  if (reduced_ || !windowTargetAllowed_ || postDetail_ > 0 || sceneScale_ <= 0.0f || sceneScale_ >= 1.0f ||
      target_ || windowTarget_ || !window_.IsOpen())
    return;
  // EndReducedScene blits to width_ by height_ in the window, so a drawable of another size is
  // left to Present, which can stretch.
  int dw = 0, dh = 0;
  window_.DrawableSize(&dw, &dh);
  if (dw != width_ || dh != height_) return;
  // Rounded to the nearest pixel: at a scale of 0.75, a width of 1920 gives 1440 and 1366 gives
  // 1025. The lower limit of 1 keeps a tiny scale from asking for an empty texture.
  const int width = std::max(1, int(float(width_) * sceneScale_ + 0.5f));
  const int height = std::max(1, int(float(height_) * sceneScale_ + 0.5f));
  // reduced_ must be set before BindTarget chooses the framebuffer. After a failure the same call
  // undoes the bindings left by the attempt.
  const bool made = CreateSceneBuffer(width, height);
  reduced_ = made;
  BindTarget();
  if (!made) return;
  // Whatever the frame drew before (a spare quarter's clear) went into the
  // whole-size back buffer: the reduced one starts black, as a clear leaves it.
  int saved[4];
  std::memcpy(saved, viewport_, sizeof saved);
  SetViewport(0, 0, width_, height_, 0);
  Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  // Puts the caller's viewport back, now converted by GlRect to the reduced size.
  SetViewport(saved[0], saved[1], saved[2], saved[3], 0);
}

void RenderDevice::EndReducedScene() {
  if (!DrawsReduced()) return;
  // The post chain left the picture where it was drawn: a filtered blit
  // brings it up to the window, which then takes what follows.
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo_);
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The destination's rows run from height_ to 0, which turns the top-first picture over for the
  // window.
  gl::BlitFramebuffer(0, 0, sceneTexture_->width, sceneTexture_->height, 0, height_, width_, 0, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
  // The blit left other framebuffers bound, so if the window cannot be drawn into, the former
  // target is bound again.
  if (!BeginWindowTarget()) BindTarget();
}

// Finds out by trial what GL accepts: each usable format is put on a scratch framebuffer as a 4x4
// texture. Compressed formats and those decoded on the CPU are skipped there and count as textures
// and cube maps only.
void RenderDevice::BuildFormatSupport() {
  std::memset(formatSupport_, 0, sizeof(formatSupport_));
  gl::ClearErrors();
  GLuint fbo = 0;
  gl::GenFramebuffers(1, &fbo);
  gl::BindFramebuffer(GL_FRAMEBUFFER, fbo);
  for (int code = 2; code < kFormatCount; ++code) {
    GlTextureFormat f = GlFormatFor(code, TextureCompressionSupport());
    if (!f.valid) continue;
    uint8_t bits = kSupportTexture | kSupportCube;
    if (!f.compressed && !f.decode) {
      // Render targets: only what a framebuffer takes as colour.
      GLuint tex = 0;
      gl::GenTextures(1, &tex);
      gl::BindTexture(GL_TEXTURE_2D, tex);
      gl::TexImage2D(GL_TEXTURE_2D, 0, GLint(f.internalFormat), 4, 4, 0, f.format, f.type, nullptr);
      gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
      if (gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        bits |= kSupportRenderSurface | kSupportRenderTexture | kSupportRenderCube;
      gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      gl::DeleteTextures(1, &tex);
    }
    formatSupport_[code] = bits;
  }
  formatSupport_[kFormatScreen] = formatSupport_[screenFormat_];
  // Bound before the scratch framebuffer is deleted, since deleting a bound framebuffer makes GL
  // fall back to the window's.
  gl::BindFramebuffer(GL_FRAMEBUFFER, backFbo_);
  gl::DeleteFramebuffers(1, &fbo);
  // Refused formats may have raised errors. ReadBackBuffer fails on a pending error, so they are
  // dropped here.
  gl::ClearErrors();
}

// False means that nothing was shown: the device is not created, or it was lost and could not be
// reset yet. After a successful reset the frame goes on with the new, empty back buffer.
bool RenderDevice::Present() {
  if (!deviceReady_) return false;
  if (lost_) {
    if (!ResetDevice()) return false;
  }
  // Remembered past the swap so that ReadBackBuffer knows the last picture was never in the back
  // buffer.
  windowPresented_ = windowTarget_;
  if (!windowTarget_) {
    int dw = 0, dh = 0;
    window_.DrawableSize(&dw, &dh);
    const DeviceTexture* source = DrawsReduced() ? sceneTexture_.get() : backTexture_.get();
    const int sw = source ? source->width : width_, sh = source ? source->height : height_;
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, BackFramebuffer());
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The back buffer holds its top row first: turn it over for the window.
    gl::BlitFramebuffer(0, 0, sw, sh, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                        dw == sw && dh == sh ? GL_NEAREST : GL_LINEAR);
  }
  window_.Swap();
  // The next frame starts whole-size in the back buffer.
  const bool wasReduced = std::exchange(reduced_, false);
  EndWindowTarget();
  // GL's viewport still has the reduced size. Setting the same numbers again, after reduced_ and
  // the window target are off, converts them for the whole-size buffer.
  if (wasReduced) SetViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3], 0);
  gl::BindFramebuffer(GL_FRAMEBUFFER, backFbo_);
  if (dynamicIndices_) dynamicIndices_->Rewind();
  if (dynamicVertices_) dynamicVertices_->Rewind();
  constantRing_.EndFrame();
  ++frameCount_;
  // The hook is taken out before it is called, so it runs once even if it presents a frame itself.
  if (void (*first)() = std::exchange(g_firstPresent, nullptr)) first();
  return true;
}

// Releases what lives in the default pool together with the back buffer, then makes it again.
// lost_ is cleared only at the end, so a failure on the way leaves it set and Present comes back
// here.
bool RenderDevice::ResetDevice() {
  if (!window_.IsOpen()) return false;
  gl::BindVertexArray(vertexArray_);
  streamSerial_ = boundIndexSerial_ = 0;
  ReleaseDefaultPoolBuffers();
  ReleaseDefaultPoolTextures();
  ReleaseBackBuffer();
  windowTarget_ = windowPresented_ = false;
  if (!CreateBackBuffer()) return false;  // tried again at the next Present
  RecreateDefaultPoolBuffers();
  // These may point to default-pool textures released above, so they are cleared before BindTarget
  // looks at them.
  target_ = targetDepth_ = nullptr;
  pushed_ = false;
  BindTarget();
  ApplyDefaultStates();
  depth2D_ = 0;
  RecreateDefaultPoolTextures();
  SetViewport(0, 0, width_, height_, 0);
  lost_ = false;
  return true;
}

// May be called repeatedly; without an open window it only clears the flags and the global
// pointer. Otherwise every GL object has to go before window_.Destroy takes the context away.
void RenderDevice::Shutdown() {
  if (!window_.IsOpen()) {
    ready_ = deviceReady_ = false;
    if (CurrentRenderer() == this) SetCurrentRenderer(nullptr);
    return;
  }
  ready_ = deviceReady_ = false;
  // Goes first because it holds pointers to shaders and textures that the calls below free.
  postProcessor_.reset();
  DeleteShaders();
  if (samplers_[0]) gl::DeleteSamplers(4, samplers_);
  if (whiteTexture_) gl::DeleteTextures(1, &whiteTexture_);
  whiteTexture_ = 0;
  // Keeps effects from binding the texture name just deleted.
  Effect::SetWhiteTexture(0);
  for (uint32_t& s : samplers_) s = 0;
  samplersBound_ = false;
  if (targetFbo_) gl::DeleteFramebuffers(1, &targetFbo_);
  if (copyFbo_) gl::DeleteFramebuffers(1, &copyFbo_);
  targetFbo_ = copyFbo_ = 0;
  target_ = targetDepth_ = savedTarget_ = savedDepth_ = nullptr;
  pushed_ = false;
  quadVertices_.clear();
  quadVertices_.shrink_to_fit();
  quadCount_ = 0;
  lineVertices_.clear();
  lineCount_ = 0;
  remap_.reset();
  // Gives back the device's own references while the textures still exist; ReleaseAllTextures then
  // clears the rest.
  ReleaseCaptureTextures();
  ReleaseAllTextures();
  FreeBuffers();
  for (DeviceTexture*& t : stageTextures_) t = nullptr;
  if (basicProgram_) gl::DeleteProgram(basicProgram_);
  basicProgram_ = 0;
  basicProgramTried_ = false;
  if (vertexArray_) gl::DeleteVertexArrays(1, &vertexArray_);
  vertexArray_ = 0;
  constantRing_.Release();
  // The three names are generated in one call, so testing the first covers them all.
  if (constantBuffers_[0]) gl::DeleteBuffers(3, constantBuffers_);
  constantBuffers_[0] = constantBuffers_[1] = constantBuffers_[2] = 0;
  ReleaseBackBuffer();
  window_.Destroy();
  cursorShown_ = platform::GlWindow::ShowCursor(true);
  if (CurrentRenderer() == this) SetCurrentRenderer(nullptr);
}

// Stores the caller's numbers unconverted, even without a window, because they are converted anew
// whenever the destination changes. The last parameter is ignored; the depth range comes from
// SetDepthRange. The constants turn dirty since the layer block carries the viewport.
void RenderDevice::SetViewport(int x, int y, int w, int h, float) {
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = w;
  viewport_[3] = h;
  if (!window_.IsOpen()) return;
  int r[4];
  GlRect(viewport_, r);
  gl::Viewport(r[0], r[1], r[2], r[3]);
  gl::DepthRange(depthRange_[0], depthRange_[1]);
  constantsDirty_ = true;
}

void RenderDevice::GlRect(const int in[4], int out[4]) const {
  int x = in[0], y = in[1], w = in[2], h = in[3];
  if (DrawsReduced()) {
    // Edges scaled, not sizes: views side by side stay side by side.
    const int sw = sceneTexture_->width, sh = sceneTexture_->height;
    // With width_ 1366 and a scene 1025 wide, two views of 683 become columns 0 to 512 and 512 to
    // 1025. Scaling the widths instead would give 512 twice and leave the last column undrawn.
    const int x1 = int((int64_t(x) + w) * sw / width_), y1 = int((int64_t(y) + h) * sh / height_);
    x = int(int64_t(x) * sw / width_);
    y = int(int64_t(y) * sh / height_);
    w = x1 - x;
    h = y1 - y;
  }
  // Rows count from the top of the target in both conventions here; the
  // window's framebuffer counts them from the bottom.
  out[0] = x;
  // In a window 720 high, a rectangle at y 100 with height 200 starts at row 420 from the bottom.
  out[1] = DrawsIntoWindow() ? height_ - y - h : y;
  out[2] = w;
  out[3] = h;
}

void RenderDevice::SetDepthRange(float nearZ, float farZ) {
  depthRange_[0] = nearZ;
  depthRange_[1] = farZ;
  if (window_.IsOpen()) gl::DepthRange(nearZ, farZ);
}

void RenderDevice::GetViewport(int* x, int* y, int* w, int* h) {
  *x = viewport_[0];
  *y = viewport_[1];
  *w = viewport_[2];
  *h = viewport_[3];
}

// The colour is packed as ARGB, so 0xFF000000 is opaque black. GL's write masks apply to clears
// too, which is why each part being cleared first has its mask opened.
void RenderDevice::Clear(uint32_t color, float depth, uint32_t flags) {
  if (!window_.IsOpen()) return;
  GLbitfield mask = 0;
  if (flags & kClearTarget) {
    gl::ClearColor(float((color >> 16) & 255) / 255.0f, float((color >> 8) & 255) / 255.0f,
                   float(color & 255) / 255.0f, float(color >> 24) / 255.0f);
    gl::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  // A new picture in the back buffer: screenshots read it there again, and
  // a clear of the whole of it ends drawing into the window.
  if (!target_) windowPresented_ = false;
  // Must come before GlRect below, because leaving the window changes which way the rows are
  // counted.
  if ((flags & kClearTarget) && DrawsIntoWindow() && viewport_[0] == 0 && viewport_[1] == 0 &&
      viewport_[2] == width_ && viewport_[3] == height_)
    EndWindowTarget();
  if (flags & kClearDepth) {
    gl::ClearDepth(depth);
    gl::DepthMask(GL_TRUE);
    // Keeps the recorded state in step with the mask just changed in GL.
    states_.depthWrite = true;
    mask |= GL_DEPTH_BUFFER_BIT;
    // With a stencil in the depth buffer every depth clear clears it too.
    if (stencilFlag_) flags |= kClearStencil;
  }
  if ((flags & kClearStencil) && stencilFlag_) {
    gl::ClearStencil(0);
    gl::StencilMask(0xFF);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // Like Direct3D, a clear covers the viewport only.
  gl::Enable(GL_SCISSOR_TEST);
  int r[4];
  GlRect(viewport_, r);
  gl::Scissor(r[0], r[1], r[2], r[3]);
  if (mask) gl::Clear(mask);
  // Left on, the scissor would also cut later draws and the blits to the window.
  gl::Disable(GL_SCISSOR_TEST);
}

// Delivers width_ by height_ pixels as 0xAARRGGBB, top row first, whichever buffer holds the
// picture.
bool RenderDevice::ReadBackBuffer(std::vector<uint32_t>* argb, int* w, int* h) {
  if (!window_.IsOpen()) return false;
  argb->assign(size_t(width_) * height_, 0);
  GLint previous = 0;
  gl::GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  // The picture drawn or presented from the window is read there, its
  // rows turned over.
  const bool window = windowTarget_ || windowPresented_;
  if (DrawsReduced() && !window) {
    // The reduced picture is read as the window would show it.
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo_);
    // The back buffer serves as scratch space for the enlarged picture and loses its old contents;
    // drawing itself goes on in the scene buffer, which BindTarget binds again.
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, backFbo_);
    gl::BlitFramebuffer(0, 0, sceneTexture_->width, sceneTexture_->height, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT,
                        GL_LINEAR);
    BindTarget();
  }
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, window ? 0 : backFbo_);
  gl::PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl::ReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb->data());
  if (window)
    for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(argb->begin() + ptrdiff_t(top) * width_, argb->begin() + ptrdiff_t(top + 1) * width_,
                       argb->begin() + ptrdiff_t(bottom) * width_);
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
  *w = width_;
  *h = height_;
  return gl::GetError() == GL_NO_ERROR;
}

bool RenderDevice::SaveScreenshot(const char* path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!ReadBackBuffer(&pixels, &w, &h)) return false;
  // The alpha left by blending means nothing in a picture file, so every pixel is made opaque.
  for (uint32_t& p : pixels) p |= 0xFF000000u;
  std::vector<uint8_t> bmp = WriteBmp(pixels.data(), uint32_t(w), uint32_t(h));
  // Through the one save routine: its folder is made, a failure reported.
  return SaveFile(path, bmp.data(), bmp.size(), "The screenshot");
}

// An index outside 0 to 3 gives null. Asking for the first texture also records that it is in use,
// so this is not a pure read.
DeviceTexture* RenderDevice::GetCaptureTexture(int index) {
  DeviceTexture* texture = index >= 0 && index < 4 ? captureTextures_[index] : nullptr;
  if (index == 0 && texture) captureShown_ = true;
  return texture;
}

// Empties the slots without releasing them, so textures still held must go through
// ReleaseCaptureTextures first. A count above 4 is cut to 4, and slots beyond the count stay null.
void RenderDevice::CreateCaptureTextures(int count) {
  for (DeviceTexture*& t : captureTextures_) t = nullptr;
  captureShown_ = false;
  if (!(info_.flags & kCapsRenderTargetTexture)) return;
  const int format = ChooseTextureFormat(kFormatX8R8G8B8, 2, 1, 10);
  for (int i = 0; i < count && i < 4; ++i) captureTextures_[i] = CreateRenderTarget(nullptr, 512, 512, 1, format);
}

void RenderDevice::ReleaseCaptureTextures() {
  for (DeviceTexture*& t : captureTextures_) {
    if (t) t->Release();
    t = nullptr;
  }
  captureShown_ = false;
}

// start and count are in registers of four floats: start 10 with count 2 writes floats 40 to 47. A
// range that does not fit is dropped whole, not clipped.
void RenderDevice::SetVertexShaderConstants(int start, const float* values, int count) {
  if (start < 0 || count <= 0 || start + count > kVertexConstantCount) return;
  std::memcpy(&vertexConstants_[start * 4], values, sizeof(float) * 4 * count);
  constantsDirty_ = true;
}

void RenderDevice::SetPixelShaderConstants(int start, const float* values, int count) {
  if (start < 0 || count <= 0 || start + count > kPixelConstantCount) return;
  std::memcpy(&pixelConstants_[start * 4], values, sizeof(float) * 4 * count);
  constantsDirty_ = true;
}

// Sends all three blocks whenever anything changed. A change to the alpha test or texture factor
// in states_ reaches the shaders only if constantsDirty_ is set with it.
void RenderDevice::UploadConstants() {
  if (!constantsDirty_) return;
  const uint32_t f = states_.textureFactor;
  // Four groups of four floats: the viewport; its inverse size (0 for an empty side, avoiding a
  // division by zero) and the sign that turns the picture over for the window; the alpha test; the
  // texture factor, reordered from ARGB to RGBA.
  const float layer[16] = {float(viewport_[0]), float(viewport_[1]), float(viewport_[2]), float(viewport_[3]),
                           viewport_[2] ? 1.0f / float(viewport_[2]) : 0.0f,
                           viewport_[3] ? 1.0f / float(viewport_[3]) : 0.0f, DrawsIntoWindow() ? -1.0f : 1.0f, 0,
                           states_.alphaTest ? 1.0f : 0.0f, float(states_.alphaRef & 255) / 255.0f,
                           float(states_.alphaFunc), 0,
                           float((f >> 16) & 255) / 255.0f, float((f >> 8) & 255) / 255.0f, float(f & 255) / 255.0f,
                           float(f >> 24) / 255.0f};
  if (constantRing_.Ready()) {
    const auto aligned = [this](uint32_t bytes) {
      // Rounds up to the next multiple: with an alignment of 256, 100 bytes take 256 and 300 take
      // 512.
      return (bytes + constantAlignment_ - 1) / constantAlignment_ * constantAlignment_;
    };
    const uint32_t sizes[3] = {sizeof(vertexConstants_), sizeof(pixelConstants_), sizeof(layer)};
    const void* blocks[3] = {vertexConstants_, pixelConstants_, layer};
    uint32_t offset = 0;
    // One allocation holds the three blocks in a row. The last needs no padding, as nothing
    // follows it. Null leads to the fallback below.
    if (uint8_t* p = constantRing_.Allocate(aligned(sizes[0]) + aligned(sizes[1]) + sizes[2], &offset)) {
      for (int i = 0; i < 3; ++i) {
        std::memcpy(p, blocks[i], sizes[i]);
        gl::BindBufferRange(GL_UNIFORM_BUFFER, kVertexConstantBinding + i, constantRing_.Object(), offset, sizes[i]);
        p += aligned(sizes[i]);
        offset += aligned(sizes[i]);
      }
      constantsDirty_ = false;
      return;
    }
  }
  // Without the ring: the blocks' own buffers.
  for (int i = 0; i < 3; ++i)
    gl::BindBufferBase(GL_UNIFORM_BUFFER, kVertexConstantBinding + i, constantBuffers_[i]);
  // The binding points were just set back to these buffers, since an earlier upload through the
  // ring leaves its ranges bound there.
  gl::BindBuffer(GL_UNIFORM_BUFFER, constantBuffers_[0]);
  gl::BufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(vertexConstants_), vertexConstants_);
  gl::BindBuffer(GL_UNIFORM_BUFFER, constantBuffers_[1]);
  gl::BufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(pixelConstants_), pixelConstants_);
  gl::BindBuffer(GL_UNIFORM_BUFFER, constantBuffers_[2]);
  gl::BufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(layer), layer);
  constantsDirty_ = false;
}

}  // namespace vv
