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
#include "render/Material.h"
#include "render/PostProcess.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/StreamRing.h"
#include "render/SurfaceRecord.h"
#include "render/TextureChoice.h"
#include "render/TextureFormat.h"
#include "render/VertexFormat.h"

namespace vv {

class PostProcessor;

// Flags of CreateWindowAndDevice.
enum : uint32_t {
  kDeviceTwoBackBuffers = 0x1,
  kDeviceWindowed = 0x4,
  kDevicePixelConstants = 0x8,
  kDeviceBorderless = 0x20,
};

// Registers c0 to c36, then 4 for each of up to 32 bones from c37.
inline constexpr int kMaxBones = 32;
inline constexpr int kVertexConstantCount = 168;
inline constexpr int kPixelConstantCount = 8;
inline constexpr int kShaderSlotCount = 48;
inline constexpr int kQuadBatchSize = 256;
inline constexpr uint32_t kLineChunk = 4096;
// The 2-D quad and line batches' vertex format (stride 24).
inline constexpr uint32_t kVertex2DFormat = kFvfXyz | kFvfDiffuse | FvfTex(1);
// The side of a reduced scene against the window's (see BeginReducedScene):
// two thirds shade 44 % of the window's pixels; the picture brought up is
// softer, while the HUD and text drawn over it keep the window's size.
inline constexpr float kReducedSceneScale = 2.0f / 3.0f;

// The device states that are compared before each change.
struct RenderStateCache {
  bool alphaTest = false;
  uint32_t alphaRef = 0;
  bool alphaBlend = false;
  int srcBlend = kBlendOne, dstBlend = kBlendZero;
  bool depthWrite = true;
  int cull = kCullNone;
  int depthFunc = kCompareLessEqual;
  int alphaFunc = kCompareGreater;
  uint32_t addressFlags = 0;
  uint32_t textureFactor = 0xFFFFFFFFu;
  bool depthEnable = true;
  // Sampler filters as set: min/mag 0 point, 1 linear, 2 anisotropic;
  // mip 0 none, 1 point, 2 linear; address clamp bits per axis.
  int minFilter[4] = {1, 1, 1, 1}, magFilter[4] = {1, 1, 1, 1}, mipFilter[4] = {1, 1, 1, 0};
  int anisotropy[4] = {1, 1, 1, 1};
  bool clampU[4] = {}, clampV[4] = {};
  // Set calls that reached GL (each compared first): a counter for tests.
  uint32_t changes = 0;
};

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
  // Makes this device's context current and this the current renderer
  // again, after another device was made (benchmarks of several sizes).
  void MakeCurrent();

  // Renderer operations.
  const char* GetAdapterName() override { return description_.c_str(); }
  const DeviceInfo* GetDeviceInfo() override { return &info_; }
  // Whether the open device draws on the processor (Mesa's software
  // rasterisers): known once the window is open.
  bool SoftwareRasterizer() const;
  float GetFrameStat(int index) override { return index >= 0 && index < 15 ? frameStats_[index] : 0.0f; }
  void ResetFrameStats() override;
  size_t GetTextureMemory() override { return TextureMemory(); }
  size_t GetBufferMemory() override { return BufferMemory(); }
  void Shutdown() override;
  bool Present() override;
  void GetAspectRatio(float* width, float* height) override;
  void SetAspectRatio(float width, float height) override;
  int GetDisplayFlag() override { return 0; }
  void SetViewport(int x, int y, int width, int height, float unused) override;
  void GetViewport(int* x, int* y, int* width, int* height) override;
  void SetDepthRange(float nearZ, float farZ) override;
  bool SaveScreenshot(const char* path) override;
  void Clear(uint32_t color, float depth, uint32_t flags) override;
  bool BeginScene(float sceneTime) override;
  bool EndScene() override;
  void Begin2D() override;
  void End2D() override;
  void PushRenderTarget() override;
  void PopRenderTarget() override;
  void SetRenderTarget(DeviceTexture* texture, DeviceTexture* depth, int face, int useDepth, int unused) override;
  void Flush2D(int unused = 0) override;
  void FlushLines() override;
  void SetTextureQuality(int level) override { quality_ = level; }
  void SetRenderOption(int option, int value) override;
  int GetRenderOption(int option) override;
  void SetBoneMatrices(int count, const Matrix4* matrices) override;
  int BeginMaterial(const Material* material) override;
  void EndMaterial() override;
  void BeginPass(int index) override;
  void Set2DMaterial(const Material* material) override;
  void SetStateWord(Shader* shader) override { stateWord_ = shader; }
  void ResetShaderState() override { SetShaderState(0); }
  void SetShaderState(int) override {}
  void SetSunLight(const Light& light, int unused) override;
  void SetAmbientSH(const float* color, float intensity, const float* red, const float* green, const float* blue,
                    int unused) override;
  void SetFogColor(int unused, const float* color) override;
  void SetFogParams(const float* color) override;
  void SetFogDistance(float distance) override;
  void SetWorldIdentity() override;
  void SetWorldMatrix(const Matrix4& matrix) override;
  void SetViewFromCamera(const Matrix4& camera) override;
  void SetProjection(const FrustumBounds& bounds) override;
  const FrustumBounds& GetProjectionParams() override { return projectionParams_; }
  const Matrix4& GetWorldMatrix() override { return world_; }
  const Matrix4& GetViewMatrix() override { return view_; }
  const Matrix4& GetCameraMatrix() override { return camera_; }
  const Matrix4& GetProjectionMatrix() override { return projection_; }
  void CommitShaderChanges(SurfaceRecord& surface, uint32_t colorWord) override;
  void AddLine2(const Vector3& a, uint32_t colorA, const Vector3& b, uint32_t colorB) override;
  void AddLine(const Vector3& a, const Vector3& b, uint32_t color) override;
  int AddQuad(const Vertex2D* vertices) override;
  int AddRect(const Rect2D& rect) override;
  void LoadShaders(const char* libraryFile, const char* folder) override;
  Shader* GetShader(int slot) override;
  int GetShaderOLayer(int slot) override;
  int GetShaderTLayer(int slot) override;
  // A shader shared by class name and effect path; a missing or broken
  // effect is fatal.
  Shader* CreateShader(const char* className, const char* path, int priority);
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
  void SetColorLevels(int count, const float* values) override;
  void SetBloomParams(int unused, int fourTap, float threshold, float scale, const float* color,
                      float colorFactor) override;
  void LoadColorRemap(const char* fileA, const char* fileB) override;
  void SetPostColors(const float* colorA, const float* colorB, float a, float b, float c, float d) override;
  void RunPostProcess() override;
  void SetPostDetail(int level) override;
  // At the low detail, on a device that can draw into its window: the 3-D
  // views of this frame go into a buffer of its own, kReducedSceneScale the
  // window's side, with viewports and clears given in the window's pixels
  // as ever; the post chain's last pass (or EndReducedScene) draws it up
  // into the window, where the overlays are drawn at full size. Ends with
  // the window target (Present). A fill-bound renderer shades about half
  // the pixels for the same scene.
  void BeginReducedScene() override;
  void EndReducedScene() override;
  // The scene goes into the reduced buffer now.
  bool DrawsReduced() const { return reduced_ && !target_ && !windowTarget_; }
  // The side of a reduced scene (1: none); benchmarks and tests set it.
  void SetReducedSceneScale(float scale) { sceneScale_ = scale; }
  int PostDetail() const { return postDetail_; }
  DeviceTexture* GetCaptureTexture(int index) override;
  void CreateCaptureTextures(int count) override;
  void ReleaseCaptureTextures() override;

  // Post-processing: the parameters, the designers' settings (read from
  // the property table once, by MapPostSettings) and the remap texture,
  // made by the first EnablePostRemap and rebuilt as the colours change.
  const PostParams& PostParameters() const { return post_; }
  const PostSettings& PostSettingsInUse() const { return postSettings_; }
  PostSettings& MutablePostSettings() { return postSettings_; }
  // The post processor, created by the first call; its effects and mask are
  // read below the folder (empty: the game's own).
  PostProcessor* GetPostProcessor();
  // Post-processing is wanted: the post processor (its targets, effects
  // and mask, megabytes the start does not need) is made by the first
  // frame that runs the chain.
  void EnablePostProcessing() { postWanted_ = true; }
  bool HasPostProcessor() const { return postProcessor_ != nullptr; }
  void SetPostDataFolder(const std::string& folder) { postFolder_ = folder; }
  // Copies the whole current render target onto a texture, stretched
  // without filtering; false when either is not available.
  // A copy of the current target onto the texture, scaled to its size
  // (filtered when asked).
  bool CopyRenderTargetTo(DeviceTexture* texture, bool filtered = false);
  // The back buffer's colour as a texture (null without a window); its
  // object is remade with the back buffer.
  // While the scene is reduced, the reduced picture.
  DeviceTexture* BackBufferTexture() const {
    const std::unique_ptr<DeviceTexture>& t = DrawsReduced() ? sceneTexture_ : backTexture_;
    return t && t->object ? t.get() : nullptr;
  }
  // Makes the window's own framebuffer the back buffer until Present (or a
  // clear of the whole back buffer): the picture's last full-size pass then
  // draws into the window, and Present has nothing left to copy. Only on a
  // software rasteriser, whose presented frame stays readable for
  // screenshots, and with the window the back buffer's size; false else.
  bool BeginWindowTarget();
  bool DrawsIntoWindow() const { return windowTarget_ && !target_; }
  // Back to the back buffer of our own (Present, a whole clear).
  void EndWindowTarget();
  void MapPostSettings();
  ColorRemapTexture* EnablePostRemap();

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
  const float* PixelConstants() const { return pixelConstants_; }

  // Render state, set through the cache (each compared first).
  const RenderStateCache& States() const { return states_; }
  void SetAlphaTest(bool on, uint32_t reference);
  void SetAlphaFunc(int func);
  void SetBlend(bool on, int source, int destination);
  void SetDepthWrite(bool on);
  void SetDepthFunc(int func);
  void SetCull(int mode);
  void SetTextureFactorState(uint32_t color);
  void SetSamplerClamp(int sampler, bool u, bool v);
  // The states a material sets (run by a shader's Begin).
  void ApplyMaterialStates(const Material& material);
  // Everything back to the defaults (after creation and resets).
  void ApplyDefaultStates();
  // Uploads the transforms when marked changed (by a shader's draw).
  void UploadTransforms();
  // Uploads the lighting for an intensity word when it or the lighting
  // changed.
  void UploadLighting(uint32_t colorWord);
  void MarkMatricesChanged() { matricesChanged_ = true; }
  bool MatricesChanged() const { return matricesChanged_; }
  // The vertex declaration for the next draws (0: the surface's format).
  void SetDeclaration(uint32_t key, uint32_t stride);
  uint32_t CurrentDeclaration() const { return declaration_; }
  Shader* CurrentShader() const { return currentShader_; }
  const Material* CurrentMaterial() const { return currentMaterial_; }
  void SetCurrentShader(Shader* shader, const Material* material) {
    currentShader_ = shader;
    currentMaterial_ = material;
  }
  int Depth2D() const { return depth2D_; }
  int QueuedQuads() const { return quadCount_; }
  uint32_t QueuedLineVertices() const { return lineCount_; }
  const Material* Material2D() const { return material2D_; }
  const Material& LineMaterial() const { return lineMaterial_; }
  const std::vector<Shader*>& CreatedShaders() const { return createdShaders_; }
  Shader* StateWord() const { return stateWord_; }
  // Draw calls issued since creation (for tests of the batches).
  uint32_t DrawCount() const { return drawCount_; }
  const SurfaceRecord& LineSurface() const { return lineSurface_; }
  float SceneTime() const override { return sceneTime_; }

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
  DeviceInfo& MutableInfo() { return info_; }
  int ScreenFormat() const { return screenFormat_; }
  DepthFormat BackBufferDepthFormat() const { return depthFormat_; }
  bool DepthClearsStencil() const { return HasStencil(depthFormat_); }
  int BackBufferWidth() const { return width_; }
  int BackBufferHeight() const { return height_; }
  int ColorBits() const { return colorBits_; }
  uint32_t FrameCount() const { return frameCount_; }
  bool Ready() const { return ready_; }
  // The window is visible (the application clears it while minimised).
  void SetReady(bool ready) { ready_ = ready; }
  // The device exists and can draw.
  bool DeviceReady() const { return deviceReady_; }
  int Quality() const { return quality_; }
  const DisplayModeList& Modes() const { return modes_; }
  const uint8_t* Identifier() const { return identifier_; }
  // Colour and factor constants go to pixel-shader constants (flag 0x8).
  bool PixelConstantPath() const { return pixelConstantPath_; }
  // Switches the path as creation flag 0x8 does.
  void SetPixelConstantPath(bool on) { pixelConstantPath_ = on; }
  bool Windowed() const { return windowed_; }
  platform::GlWindow& Window() { return window_; }

 private:
  bool CreateBackBuffer();
  void ReleaseBackBuffer();
  // The reduced scene's framebuffer at its size; false when it cannot be made.
  bool CreateSceneBuffer(int width, int height);
  // A rectangle in the current target's pixels (rows from the top) as GL
  // takes it: scaled into a reduced scene, turned over in the window.
  void GlRect(const int in[4], int out[4]) const;
  // The framebuffer that stands for the back buffer now, and its size.
  uint32_t BackFramebuffer() const { return windowTarget_ ? 0 : DrawsReduced() ? sceneFbo_ : backFbo_; }
  void BuildFormatSupport();
  // The program of draws without an effect, compiled at the first such
  // draw (the game's effects cover its every draw; the start builds nothing
  // it does not show). False, and no further try, when it does not build.
  bool CreateBasicProgram();
  void CreateSharedBuffers();
  void ReleaseDefaultPoolBuffers();
  void RecreateDefaultPoolBuffers();
  void FreeBuffers();
  void UploadConstants();
  void BindVertexLayout(VertexBuffer* buffer, uint32_t vertexFormat, uint32_t stride);
  void ApplyTextureOption(int option);
  void SetSamplerFilter(int sampler, int minFilter, int magFilter, int mipFilter, int anisotropy);
  void BindSamplers(bool on);
  void DeleteShaders();
  void BindTarget();
  // A draw through the basic program for a material when no shader exists.
  void DrawWithoutShader(SurfaceRecord& surface);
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

  uint32_t backFbo_ = 0, backDepth_ = 0;
  // The back buffer's colour, a texture so that the post chain can sample
  // the picture where it lies instead of copying it first.
  std::unique_ptr<DeviceTexture> backTexture_;
  // The reduced scene's buffer, made at its first use.
  uint32_t sceneFbo_ = 0, sceneDepth_ = 0;
  std::unique_ptr<DeviceTexture> sceneTexture_;
  bool reduced_ = false;
  float sceneScale_ = kReducedSceneScale;
  int viewport_[4] = {0, 0, 0, 0};
  float depthRange_[2] = {0.0f, 1.0f};

  float vertexConstants_[kVertexConstantCount * 4] = {};
  float pixelConstants_[kPixelConstantCount * 4] = {};
  bool constantsDirty_ = true;
  uint32_t constantBuffers_[3] = {0, 0, 0};   // vertex, pixel, layer blocks
  // Where the driver has buffer storage, each draw's constants go into
  // this ring instead of three uploads that each cost the driver an
  // allocation.
  StreamRing constantRing_;
  uint32_t constantAlignment_ = 256;

  uint32_t basicProgram_ = 0;
  bool basicProgramTried_ = false;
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
  // The first capture texture was handed out (to a material that shows
  // the last picture) since the textures were made.
  bool captureShown_ = false;

  PostParams post_;
  PostSettings postSettings_;
  bool postSettingsMapped_ = false;
  std::unique_ptr<ColorRemapTexture> remap_;
  std::unique_ptr<PostProcessor> postProcessor_;
  bool postWanted_ = false;
  int postDetail_ = 2;
  std::string postFolder_;

  // Render states and options (options survive resets).
  RenderStateCache states_;
  int options_[8] = {0, kCullNone, 1, kCompareLessEqual, kCompareGreater, 1, 1, 1};
  uint32_t samplers_[4] = {};
  uint32_t whiteTexture_ = 0;
  bool samplersBound_ = false;
  int maxAnisotropy_ = 1;
  uint32_t declaration_ = 0, declarationStride_ = 0;
  Shader* currentShader_ = nullptr;
  const Material* currentMaterial_ = nullptr;
  bool noShaderMaterial_ = false;
  float aspect_[2] = {4, 3};

  // Transforms and lighting.
  Matrix4 world_, view_, projection_, camera_;
  FrustumBounds projectionParams_;
  bool worldIsIdentity_ = true;
  bool matricesChanged_ = true;
  bool lightingChanged_ = true;
  uint32_t intensityWord_ = 0xFFFF0000u;
  float sunColor_[4] = {0, 0, 0, 1};
  float ambientRows_[3][4] = {};
  float ambientFlat_[3] = {};
  float specular_[4] = {};
  float fogColor_[4] = {};

  // 2-D quads and lines.
  std::vector<Vertex2D> quadVertices_;
  int quadCount_ = 0;
  const Material* material2D_ = nullptr;
  int depth2D_ = 0;
  std::vector<Vertex2D> lineVertices_;
  uint32_t lineCount_ = 0;
  SurfaceRecord lineSurface_;
  Material lineMaterial_;
  Material defaultMaterial_;
  uint32_t drawCount_ = 0;

  // Shaders.
  Shader* shaders_[kShaderSlotCount] = {};
  int layers_[kShaderSlotCount][2] = {};
  std::vector<Shader*> createdShaders_;
  Shader* stateWord_ = nullptr;

  // Render targets: null is the back buffer (and its depth buffer).
  DeviceTexture* target_ = nullptr;
  DeviceTexture* targetDepth_ = nullptr;
  int targetFace_ = 0;
  bool useBackDepth_ = true;
  // The back buffer is the window's framebuffer (rows bottom first) until
  // Present; the last frame was presented from there.
  bool windowTarget_ = false;
  bool windowPresented_ = false;
  bool windowTargetAllowed_ = false;
  bool stencilFlag_ = false;
  uint32_t targetFbo_ = 0;
  uint32_t copyFbo_ = 0;
  bool pushed_ = false;
  DeviceTexture* savedTarget_ = nullptr;
  DeviceTexture* savedDepth_ = nullptr;
  int savedFace_ = 0;
  bool savedBackDepth_ = true;
  int savedViewport_[4] = {};
};

using RenderDeviceList = NodeList<RenderDevice>;

// One device per display with a usable mode; empty without video.
void CreateRenderDevices(RenderDeviceList& devices);
void FreeRenderDevices(RenderDeviceList& devices);

}  // namespace vv
