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
class Shader;
struct Image;
struct Material;
struct Matrix4;
struct SurfaceRecord;
struct Vector3;
struct FrustumBounds;
struct Light;
struct Vertex2D;
struct Rect2D;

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
  virtual void GetAspectRatio(float* width, float* height) = 0;
  virtual void SetAspectRatio(float width, float height) = 0;
  virtual int GetDisplayFlag() = 0;
  virtual void SetViewport(int x, int y, int width, int height, float unused) = 0;
  virtual void GetViewport(int* x, int* y, int* width, int* height) = 0;
  // The depths the viewport's near and far planes map to (0 and 1 unless
  // set); both 1 puts what is drawn behind everything drawn before it.
  virtual void SetDepthRange(float /*nearZ*/, float /*farZ*/) {}
  virtual bool SaveScreenshot(const char* path) = 0;
  virtual void Clear(uint32_t color, float depth, uint32_t flags) = 0;
  virtual bool BeginScene(float sceneTime) = 0;
  // The seconds given to the last BeginScene (the frame's scene time).
  virtual float SceneTime() const { return 0.0f; }
  virtual bool EndScene() = 0;
  virtual void Begin2D() = 0;
  virtual void End2D() = 0;
  virtual void PushRenderTarget() = 0;
  virtual void PopRenderTarget() = 0;
  virtual void SetRenderTarget(DeviceTexture* texture, DeviceTexture* depth, int face, int useDepth, int unused) = 0;
  virtual void Flush2D(int unused = 0) = 0;
  virtual void FlushLines() = 0;
  virtual void SetTextureQuality(int level) = 0;
  virtual void SetRenderOption(int option, int value) = 0;
  virtual int GetRenderOption(int option) = 0;
  virtual void SetBoneMatrices(int count, const Matrix4* matrices) = 0;
  virtual int BeginMaterial(const Material* material) = 0;
  virtual void EndMaterial() = 0;
  virtual void BeginPass(int index) = 0;
  virtual void Set2DMaterial(const Material* material) = 0;
  virtual void SetStateWord(Shader* shader) = 0;
  virtual void ResetShaderState() = 0;
  virtual void SetShaderState(int word) = 0;
  virtual void SetSunLight(const Light& light, int unused) = 0;
  virtual void SetAmbientSH(const float* color, float intensity, const float* red, const float* green,
                            const float* blue, int unused) = 0;
  virtual void SetFogColor(int unused, const float* color) = 0;
  virtual void SetFogParams(const float* color) = 0;
  virtual void SetFogDistance(float distance) = 0;
  virtual void SetWorldIdentity() = 0;
  virtual void SetWorldMatrix(const Matrix4& matrix) = 0;
  virtual void SetViewFromCamera(const Matrix4& camera) = 0;
  virtual void SetProjection(const FrustumBounds& bounds) = 0;
  virtual const FrustumBounds& GetProjectionParams() = 0;
  virtual const Matrix4& GetWorldMatrix() = 0;
  virtual const Matrix4& GetViewMatrix() = 0;
  virtual const Matrix4& GetCameraMatrix() = 0;
  virtual const Matrix4& GetProjectionMatrix() = 0;
  virtual void CommitShaderChanges(SurfaceRecord& surface, uint32_t colorWord) = 0;
  virtual void AddLine2(const Vector3& a, uint32_t colorA, const Vector3& b, uint32_t colorB) = 0;
  virtual void AddLine(const Vector3& a, const Vector3& b, uint32_t color) = 0;
  virtual int AddQuad(const Vertex2D* vertices) = 0;
  virtual int AddRect(const Rect2D& rect) = 0;
  virtual VertexBuffer* CreateVertexBuffer(uint32_t vertexFormat, uint32_t stride, uint32_t count, uint32_t usage,
                                           int pool) = 0;
  virtual IndexBuffer* CreateIndexBuffer(uint32_t count, uint32_t usage, int pool) = 0;
  virtual VertexBuffer* GetDynamicVertexBuffer(uint32_t vertexFormat, uint32_t stride) = 0;
  virtual IndexBuffer* GetDynamicIndexBuffer0() = 0;
  virtual IndexBuffer* GetDynamicIndexBuffer() = 0;
  virtual void LoadShaders(const char* libraryFile, const char* folder) = 0;
  virtual Shader* GetShader(int slot) = 0;
  virtual int GetShaderOLayer(int slot) = 0;
  virtual int GetShaderTLayer(int slot) = 0;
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
  virtual void SetColorLevels(int /*count*/, const float* /*values*/) {}
  virtual void SetBloomParams(int /*unused*/, int /*fourTap*/, float /*threshold*/, float /*scale*/,
                              const float* /*color*/, float /*colorFactor*/) {}
  virtual void LoadColorRemap(const char* /*fileA*/, const char* /*fileB*/) {}
  virtual void SetPostColors(const float* /*colorA*/, const float* /*colorB*/, float /*a*/, float /*b*/, float /*c*/,
                             float /*d*/) {}
  // Runs the post chain on the finished picture, once per frame.
  virtual void RunPostProcess() {}
  // The scene detail (0 low to 2 high): below high the post chain works on
  // a small copy of the picture and puts its overlays on in one pass.
  virtual void SetPostDetail(int /*level*/) {}
  // The frame's 3-D views are drawn from here on into a smaller picture
  // where the renderer gains by it (the low detail on a software
  // rasteriser), in the same screen coordinates; EndReducedScene brings the
  // picture up to the whole window, if the post chain has not already
  // done so, so that everything drawn after it (the HUD, the text) is full size.
  virtual void BeginReducedScene() {}
  virtual void EndReducedScene() {}
  virtual DeviceTexture* GetCaptureTexture(int index) = 0;
  virtual void CreateCaptureTextures(int count) = 0;
  virtual void ReleaseCaptureTextures() = 0;
};

// The current renderer: set when a device is created, cleared at its
// shutdown.
Renderer* CurrentRenderer();
void SetCurrentRenderer(Renderer* renderer);

}  // namespace vv
