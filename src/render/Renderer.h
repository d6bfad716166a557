#pragma once

// The abstract device every drawing subsystem calls, through the current
// renderer. Operations keep their order; those of subsystems that are not
// built yet join in their places as they come.

#include <cstddef>
#include <cstdint>

namespace vv {

class DeviceTexture;
class VertexBuffer;
class IndexBuffer;
struct Image;

// Capability flags of DeviceInfo.
enum : uint32_t {
  kCapsHardwareTnl = 0x2,
  kCapsRenderTargetTexture = 0x4,
  kCapsPixelShader11 = 0x8,
  kCapsDxt = 0x10,
  kCapsPixelShader20 = 0x20,
};

struct DeviceInfo {
  uint32_t flags = 0;
  int maxAnisotropy = 1;
  const char* description = "";
  int ordinal = 0;
};

// Clear flags.
enum : uint32_t {
  kClearTarget = 0x1,
  kClearDepth = 0x2,
  kClearStencil = 0x4,
};

class Renderer {
 public:
  virtual ~Renderer();
  virtual const char* GetAdapterName() = 0;
  virtual const DeviceInfo* GetDeviceInfo() = 0;
  virtual float GetFrameStat(int index) = 0;
  virtual void ResetFrameStats() = 0;
  virtual size_t GetTextureMemory() = 0;
  virtual size_t GetBufferMemory() = 0;
  virtual void Shutdown() = 0;
  virtual bool Present() = 0;
  virtual int GetDisplayFlag() = 0;
  virtual void SetViewport(int x, int y, int width, int height, float unused) = 0;
  virtual void GetViewport(int* x, int* y, int* width, int* height) = 0;
  virtual bool SaveScreenshot(const char* path) = 0;
  virtual void Clear(uint32_t color, float depth, uint32_t flags) = 0;
  virtual bool BeginScene(float sceneTime) = 0;
  virtual bool EndScene() = 0;
  virtual void SetTextureQuality(int level) = 0;
  virtual VertexBuffer* CreateVertexBuffer(uint32_t vertexFormat, uint32_t stride, uint32_t count, uint32_t usage,
                                           int pool) = 0;
  virtual IndexBuffer* CreateIndexBuffer(uint32_t count, uint32_t usage, int pool) = 0;
  virtual VertexBuffer* GetDynamicVertexBuffer(uint32_t vertexFormat, uint32_t stride) = 0;
  virtual IndexBuffer* GetDynamicIndexBuffer0() = 0;
  virtual IndexBuffer* GetDynamicIndexBuffer() = 0;
  virtual DeviceTexture* CreateTexture(const char* name, uint32_t flags) = 0;
  virtual DeviceTexture* LoadTexture(DeviceTexture* texture, const char* fileName, uint32_t flags) = 0;
  virtual DeviceTexture* CreateTextureFromMemory(DeviceTexture* texture, const void* data, size_t size,
                                                 uint32_t flags) = 0;
  virtual DeviceTexture* CreateTextureFromImage(DeviceTexture* texture, const Image& image, uint32_t flags) = 0;
  virtual DeviceTexture* CreateCustomTexture(DeviceTexture* texture, int edge, int levels, int unused, int format,
                                             int unused2) = 0;
  virtual int RenumberTextures(int, int, int, int) = 0;
  virtual DeviceTexture* CreateTexture2(DeviceTexture* texture, int width, int height, int levels, uint32_t usage,
                                        int format, int pool, uint32_t flags) = 0;
  virtual DeviceTexture* CreateDepthTexture(DeviceTexture* texture, int width, int height, int format) = 0;
  virtual DeviceTexture* CreateRenderTarget(DeviceTexture* texture, int width, int height, int levels,
                                            int format) = 0;
  virtual int RenumberTextures2(int, int, int, int, int, int) = 0;
  virtual void AdjustTextureSize(int* width, int* height, int mode, uint32_t flags) = 0;
  virtual int ChooseTextureFormat(int format, int kind, int renderTarget, uint32_t flags) = 0;
  // Post-processing: a renderer without it ignores these.
  virtual void SetColorLevels(int, const float*) {}
  virtual void SetBloomParams(float, float, float, float, float, float) {}
  virtual void LoadColorRemap(const char*, const char*) {}
  virtual void SetPostColors(float, float, float, float, float, float) {}
  virtual DeviceTexture* GetCaptureTexture(int index) = 0;
  virtual void CreateCaptureTextures(int count) = 0;
  virtual void ReleaseCaptureTextures() = 0;
};

// The current renderer: set when a device is created, cleared at its
// shutdown.
Renderer* CurrentRenderer();
void SetCurrentRenderer(Renderer* renderer);

}  // namespace vv
