/*
 * Implements the Renderer interface without a device: drawing and state calls do nothing, and
 * queries return fixed or stored values. The only state that calls change is the scene time, the
 * camera matrix and the projection bounds, which can be read back through their getters. Calls
 * that would create buffers return null, and most texture calls return the texture they were
 * given, so code run on this class must cope with null resources.
 */
#pragma once

// A renderer that draws nothing: for code that runs the scene without a
// device (benchmarks, tools) and as the base of recording fakes.

#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "core/Matrix4.h"

namespace vv {

class NullRenderer : public Renderer {
 public:
  const char* GetAdapterName() override { return ""; }
  // Points to a member left as constructed, so the result is not null and is valid as long as this
  // renderer.
  const DeviceInfo* GetDeviceInfo() override { return &info_; }
  float GetFrameStat(int) override { return 0; }
  void ResetFrameStats() override {}
  size_t GetTextureMemory() override { return 0; }
  size_t GetBufferMemory() override { return 0; }
  void Shutdown() override {}
  bool Present() override { return true; }
  // Writes a fixed 4:3 through both pointers, which must not be null; SetAspectRatio has no effect
  // on it.
  void GetAspectRatio(float* w, float* h) override { *w = 4, *h = 3; }
  void SetAspectRatio(float, float) override {}
  int GetDisplayFlag() override { return 0; }
  void SetViewport(int, int, int, int, float) override {}
  void GetViewport(int* x, int* y, int* w, int* h) override { *x = *y = *w = *h = 0; }
  bool SaveScreenshot(const char*) override { return false; }
  void Clear(uint32_t, float, uint32_t) override {}
  // Keeps the time for SceneTime: after BeginScene(2.5f) it returns 2.5, also after EndScene,
  // until the next BeginScene.
  bool BeginScene(float seconds) override {
    sceneTime_ = seconds;
    return true;
  }
  float SceneTime() const override { return sceneTime_; }
  bool EndScene() override { return true; }
  void Begin2D() override {}
  void End2D() override {}
  void PushRenderTarget() override {}
  void PopRenderTarget() override {}
  void SetRenderTarget(DeviceTexture*, DeviceTexture*, int, int, int) override {}
  void Flush2D(int) override {}
  void FlushLines() override {}
  void SetTextureQuality(int) override {}
  void SetRenderOption(int, int) override {}
  int GetRenderOption(int) override { return 0; }
  void SetBoneMatrices(int, const Matrix4*) override {}
  // Gives 1 whatever the material, without reading it, so a null pointer is accepted here.
  int BeginMaterial(const Material*) override { return 1; }
  void EndMaterial() override {}
  void BeginPass(int) override {}
  void Set2DMaterial(const Material*) override {}
  void SetStateWord(Shader*) override {}
  void ResetShaderState() override {}
  void SetShaderState(int) override {}
  void SetSunLight(const Light&, int) override {}
  void SetAmbientSH(const float*, float, const float*, const float*, const float*, int) override {}
  void SetFogColor(int, const float*) override {}
  void SetFogParams(const float*) override {}
  void SetFogDistance(float) override {}
  void SetWorldIdentity() override {}
  void SetWorldMatrix(const Matrix4&) override {}
  // Only the camera matrix is stored. GetCameraMatrix returns it, but GetViewMatrix does not
  // follow: no view matrix is derived from the camera here.
  void SetViewFromCamera(const Matrix4& camera) override { camera_ = camera; }
  void SetProjection(const FrustumBounds& bounds) override { bounds_ = bounds; }
  const FrustumBounds& GetProjectionParams() override { return bounds_; }
  // World, view and projection getters all return a reference to the same member, which no method
  // here changes, so SetWorldMatrix and SetProjection do not show in them.
  const Matrix4& GetWorldMatrix() override { return identity_; }
  const Matrix4& GetViewMatrix() override { return identity_; }
  const Matrix4& GetCameraMatrix() override { return camera_; }
  const Matrix4& GetProjectionMatrix() override { return identity_; }
  void CommitShaderChanges(SurfaceRecord&, uint32_t) override {}
  void AddLine2(const Vector3&, uint32_t, const Vector3&, uint32_t) override {}
  void AddLine(const Vector3&, const Vector3&, uint32_t) override {}
  int AddQuad(const Vertex2D*) override { return 0; }
  int AddRect(const Rect2D&) override { return 0; }
  // Creating a buffer or asking for a dynamic one gives null, so callers must test the result
  // before filling it.
  VertexBuffer* CreateVertexBuffer(uint32_t, uint32_t, uint32_t, uint32_t, int) override { return nullptr; }
  IndexBuffer* CreateIndexBuffer(uint32_t, uint32_t, int) override { return nullptr; }
  VertexBuffer* GetDynamicVertexBuffer(uint32_t, uint32_t) override { return nullptr; }
  IndexBuffer* GetDynamicIndexBuffer0() override { return nullptr; }
  IndexBuffer* GetDynamicIndexBuffer() override { return nullptr; }
  void LoadShaders(const char*, const char*) override {}
  Shader* GetShader(int) override { return nullptr; }
  int GetShaderOLayer(int) override { return 0; }
  int GetShaderTLayer(int) override { return 0; }
  DeviceTexture* CreateTexture(const char*, uint32_t) override { return nullptr; }
  // Hands back the texture passed in, without opening the file: an existing texture stays as it
  // was, and null stays null. The creating calls below that take a texture do the same.
  DeviceTexture* LoadTexture(DeviceTexture* t, const char*, uint32_t) override { return t; }
  DeviceTexture* CreateTextureFromMemory(DeviceTexture* t, const void*, size_t, uint32_t) override { return t; }
  DeviceTexture* CreateTextureFromImage(DeviceTexture* t, const Image&, uint32_t) override { return t; }
  DeviceTexture* CreateCustomTexture(DeviceTexture* t, int, int, int, int, int) override { return t; }
  int RenumberTextures(int, int, int, int) override { return 0; }
  DeviceTexture* CreateTexture2(DeviceTexture* t, int, int, int, uint32_t, int, int, uint32_t) override { return t; }
  DeviceTexture* CreateDepthTexture(DeviceTexture* t, int, int, int) override { return t; }
  DeviceTexture* CreateRenderTarget(DeviceTexture* t, int, int, int, int) override { return t; }
  int RenumberTextures2(int, int, int, int, int, int) override { return 0; }
  void AdjustTextureSize(int*, int*, int, uint32_t) override {}
  // Accepts the requested format as it is, just as AdjustTextureSize leaves the sizes unchanged.
  int ChooseTextureFormat(int format, int, int, uint32_t) override { return format; }
  DeviceTexture* GetCaptureTexture(int) override { return nullptr; }
  void CreateCaptureTextures(int) override {}
  void ReleaseCaptureTextures() override {}

 private:
  // Private, so a derived class that overrides a setter must call the base version if the matching
  // getter is to keep working.
  DeviceInfo info_;
  FrustumBounds bounds_;
  Matrix4 camera_;
  Matrix4 identity_;
  float sceneTime_ = 0;
};

}  // namespace vv
