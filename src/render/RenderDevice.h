#pragma once

// The renderer on OpenGL 3.3 core through an SDL window. The scene is drawn
// into a back-buffer framebuffer of our own in Direct3D's conventions
// (left-handed, row vectors, depth 0..1, pixel centres on whole
// coordinates); the shader prelude converts once, and Present blits the
// finished frame to the window.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Matrix4.h"
#include "core/NodeList.h"
#include "platform/Display.h"
#include "platform/GlWindow.h"
#include "render/DeviceBuffer.h"
#include "render/DeviceTexture.h"
#include "render/DisplayMode.h"
#include "render/Renderer.h"
#include "render/SurfaceRecord.h"
#include "render/TextureChoice.h"
#include "render/TextureFormat.h"
#include "render/VertexFormat.h"

namespace vv {

// Flags of CreateWindowAndDevice.
enum : uint32_t {
  kDeviceTwoBackBuffers = 0x1,
  kDeviceWindowed = 0x4,
  kDevicePixelConstants = 0x8,
  kDeviceBorderless = 0x20,
};

inline constexpr int kVertexConstantCount = 96;
inline constexpr int kPixelConstantCount = 8;

class RenderDevice : public Renderer {
 public:
  RenderDevice();
  ~RenderDevice() override;

  // Adapter information from a display: its modes (filtered and sorted), its
  // description and identifier.
  void ReadAdapterInfo(const platform::DisplayInfo& display);

  // Creates the window and the GL device for a mode and makes this the
  // current renderer. Returns the window, or null on failure (the device
  // can then be shut down and tried again).
  void* CreateWindowAndDevice(void* parent, const char* caption, const DisplayMode& mode, int refreshRate,
                              int multisample, uint32_t flags);

  // Renderer operations.
  const char* GetAdapterName() override { return description_.c_str(); }
  const DeviceInfo* GetDeviceInfo() override { return &info_; }
  float GetFrameStat(int index) override { return index >= 0 && index < 15 ? frameStats_[index] : 0.0f; }
  void ResetFrameStats() override;
  size_t GetTextureMemory() override { return TextureMemory(); }
  size_t GetBufferMemory() override { return BufferMemory(); }
  void Shutdown() override;
  bool Present() override;
  int GetDisplayFlag() override { return 0; }
  void SetViewport(int x, int y, int width, int height, float unused) override;
  void GetViewport(int* x, int* y, int* width, int* height) override;
  bool SaveScreenshot(const char* path) override;
  void Clear(uint32_t color, float depth, uint32_t flags) override;
  bool BeginScene(float sceneTime) override;
  bool EndScene() override;
  void SetTextureQuality(int level) override { quality_ = level; }
  VertexBuffer* CreateVertexBuffer(uint32_t vertexFormat, uint32_t stride, uint32_t count, uint32_t usage,
                                   int pool) override;
  IndexBuffer* CreateIndexBuffer(uint32_t count, uint32_t usage, int pool) override;
  VertexBuffer* GetDynamicVertexBuffer(uint32_t vertexFormat, uint32_t stride) override;
  IndexBuffer* GetDynamicIndexBuffer0() override { return dynamicIndices_; }
  IndexBuffer* GetDynamicIndexBuffer() override { return quadIndices_; }
  DeviceTexture* CreateTexture(const char* name, uint32_t flags) override;
  DeviceTexture* LoadTexture(DeviceTexture* texture, const char* fileName, uint32_t flags) override;
  DeviceTexture* CreateTextureFromMemory(DeviceTexture* texture, const void* data, size_t size,
                                         uint32_t flags) override;
  DeviceTexture* CreateTextureFromImage(DeviceTexture* texture, const Image& image, uint32_t flags) override;
  DeviceTexture* CreateCustomTexture(DeviceTexture* texture, int edge, int levels, int unused, int format,
                                     int unused2) override;
  int RenumberTextures(int, int, int, int) override;
  DeviceTexture* CreateTexture2(DeviceTexture* texture, int width, int height, int levels, uint32_t usage,
                                int format, int pool, uint32_t flags) override;
  DeviceTexture* CreateDepthTexture(DeviceTexture* texture, int width, int height, int format) override;
  DeviceTexture* CreateRenderTarget(DeviceTexture* texture, int width, int height, int levels, int format) override;
  int RenumberTextures2(int, int, int, int, int, int) override;
  void AdjustTextureSize(int* width, int* height, int mode, uint32_t flags) override;
  int ChooseTextureFormat(int format, int kind, int renderTarget, uint32_t flags) override;
  DeviceTexture* GetCaptureTexture(int index) override;
  void CreateCaptureTextures(int count) override;
  void ReleaseCaptureTextures() override;

  // Draws a surface through the current program (the basic one when no
  // shader is bound): raw data goes through the dynamic rings.
  void DrawSurfaceRecord(SurfaceRecord& surface);

  // Texture of a sampler stage for the basic program (stage 0).
  void SetTexture(int stage, DeviceTexture* texture);
  // The basic program's transform of untransformed positions to clip space
  // (p x M, depth 0..1).
  void SetBasicTransform(const Matrix4& matrix) { basicTransform_ = matrix; }

  // Shadow copies of the numbered constant registers, uploaded as two
  // uniform blocks before the next draw.
  void SetVertexShaderConstants(int start, const float* values, int count);
  void SetPixelShaderConstants(int start, const float* values, int count);
  const float* VertexConstants() const { return vertexConstants_; }

  // The back buffer as ARGB words, rows top to bottom.
  bool ReadBackBuffer(std::vector<uint32_t>* argb, int* width, int* height);

  // Releases and re-creates every default-pool resource as around a lost
  // device. GL never loses its device; the next Present runs this when
  // MarkLost was called.
  bool ResetDevice();
  void MarkLost() { lost_ = true; }

  // Support bits of each format code (index 0 unused).
  const uint8_t* FormatSupport() const { return formatSupport_; }
  const TextureCaps& Caps() const { return caps_; }
  TextureCaps& MutableCaps() { return caps_; }
  int ScreenFormat() const { return screenFormat_; }
  DepthFormat BackBufferDepthFormat() const { return depthFormat_; }
  bool DepthClearsStencil() const { return HasStencil(depthFormat_); }
  int BackBufferWidth() const { return width_; }
  int BackBufferHeight() const { return height_; }
  int ColorBits() const { return colorBits_; }
  uint32_t FrameCount() const { return frameCount_; }
  bool Ready() const { return ready_; }
  int Quality() const { return quality_; }
  const DisplayModeList& Modes() const { return modes_; }
  const uint8_t* Identifier() const { return identifier_; }
  // Colour and factor constants go to pixel-shader constants (flag 0x8).
  bool PixelConstantPath() const { return pixelConstantPath_; }
  bool Windowed() const { return windowed_; }
  platform::GlWindow& Window() { return window_; }

 private:
  bool CreateBackBuffer();
  void ReleaseBackBuffer();
  void BuildFormatSupport();
  bool CreateBasicProgram();
  void CreateSharedBuffers();
  void ReleaseDefaultPoolBuffers();
  void RecreateDefaultPoolBuffers();
  void FreeBuffers();
  void UploadConstants();
  void BindVertexLayout(VertexBuffer* buffer, uint32_t vertexFormat, uint32_t stride);
  DeviceTexture* FailTexture(DeviceTexture* texture);
  DeviceTexture* LoadDds(DeviceTexture* texture, const uint8_t* data, size_t size, uint32_t flags);

  platform::GlWindow window_;
  int width_ = 0, height_ = 0, colorBits_ = 0;
  int textureMemoryMb_ = 0;
  uint32_t frameCount_ = 0;
  bool ready_ = false;
  bool deviceReady_ = false;
  float sceneTime_ = 0;
  DisplayModeList modes_;
  uint8_t identifier_[16] = {};
  DeviceInfo info_;
  std::string adapterName_;
  std::string description_;
  bool windowed_ = true;
  uint32_t flags_ = 0;
  bool lost_ = false;
  bool pixelConstantPath_ = false;
  bool cursorShown_ = true;

  DepthFormat depthFormat_ = DepthFormat::None;
  int screenFormat_ = kFormatX8R8G8B8;
  uint8_t formatSupport_[kFormatCount] = {};
  TextureCaps caps_;
  int quality_ = 4;
  float frameStats_[15] = {};

  uint32_t backFbo_ = 0, backColor_ = 0, backDepth_ = 0;
  int viewport_[4] = {0, 0, 0, 0};

  float vertexConstants_[kVertexConstantCount * 4] = {};
  float pixelConstants_[kPixelConstantCount * 4] = {};
  bool constantsDirty_ = true;
  uint32_t constantBuffers_[3] = {0, 0, 0};   // vertex, pixel, layer blocks

  uint32_t basicProgram_ = 0;
  int basicLocations_[5] = {};
  Matrix4 basicTransform_;
  DeviceTexture* stageTextures_[8] = {};

  uint32_t vertexArray_ = 0;
  // What the vertex array holds: buffers by serial, format and stride.
  uint64_t streamSerial_ = 0, boundIndexSerial_ = 0;
  uint32_t streamFormat_ = 0, streamStride_ = 0;

  NodeList<VertexBuffer> vertexBuffers_;
  NodeList<IndexBuffer> indexBuffers_;
  VertexBuffer* dynamicVertices_ = nullptr;
  IndexBuffer* dynamicIndices_ = nullptr;
  IndexBuffer* quadIndices_ = nullptr;

  DeviceTexture* captureTextures_[4] = {};
};

using RenderDeviceList = NodeList<RenderDevice>;

// One device per display with a usable mode; empty without video.
void CreateRenderDevices(RenderDeviceList& devices);
void FreeRenderDevices(RenderDeviceList& devices);

}  // namespace vv
