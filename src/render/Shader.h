#pragma once

// Material shaders: an effect and the class that decides which constants it
// is fed. Materials point to a shader; the device binds a material by
// calling its shader.

#include <cstdint>
#include <memory>
#include <string>

#include "render/Effect.h"
#include "render/ResourceBase.h"

namespace vv {

class DeviceTexture;
class RenderDevice;
struct Material;
struct SurfaceRecord;

// Parameters the effect has.
enum : uint32_t {
  kParamTex0 = 0x1,
  kParamTex1 = 0x2,
  kParamTex2 = 0x4,
  kParamTex3 = 0x8,
  kParamCube = 0x10,
  kParamFactor = 0x20,
  kParamDiffuse = 0x40,
};

class Shader : public ResourceBase {
 public:
  Shader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path, int priority);
  ~Shader() override;

  // Binds the material's states and parameters and begins the effect:
  // returns its pass count.
  virtual int Begin(const Material& material);
  virtual void BeginPass(int index);
  virtual void End();
  // Draws a surface in the active pass; the colour word carries the
  // lighting intensities (or, for some classes, a colour).
  virtual void Draw(SurfaceRecord& surface, uint32_t colorWord);

  const std::string& ClassName() const { return className_; }
  const std::string& Path() const { return path_; }
  int Priority() const { return priority_; }
  // Which of the parameters the effect has (compiling it first).
  uint32_t ParameterFlags();
  Effect& GetEffect() { return *effect_; }
  // The vertex declaration's key and stride (0 without one).
  uint32_t Declaration() const { return declaration_; }
  uint32_t DeclarationStride() const { return declarationStride_; }
  int ActivePass() const { return activePass_; }

 protected:
  // Compiles the effect and finds its parameters at the first use, so that
  // the start-up builds no program its first frames do not draw with. An
  // effect none of whose techniques builds is fatal there.
  void Prepare();
  void BindMaterialParameters(const Material& material);
  // Begin of the base class: states, parameters, c22, the effect.
  int BeginBase(const Material& material);
  void DrawBase(SurfaceRecord& surface);

  RenderDevice& device_;
  std::string className_ = "Default";

 private:
  int priority_;
  std::string path_;
  uint32_t parameterFlags_ = 0;
  bool prepared_ = false;
  std::unique_ptr<Effect> effect_;
  DeviceTexture* boundTextures_[4] = {};
  int handles_[7] = {-1, -1, -1, -1, -1, -1, -1};
  uint32_t declaration_ = 0, declarationStride_ = 0;
  int activePass_ = -1;
};

// Marks the matrices changed at Begin; feeds a per-object register and the
// lighting at each draw.
class DynamicShader : public Shader {
 public:
  DynamicShader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path, int priority);
  int Begin(const Material& material) override;
  void Draw(SurfaceRecord& surface, uint32_t colorWord) override;
};

// The colour word of each draw is the colour in c32.
class CustomColorShader : public Shader {
 public:
  CustomColorShader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path, int priority);
  int Begin(const Material& material) override;
  void Draw(SurfaceRecord& surface, uint32_t colorWord) override;

 private:
  uint32_t lastColor_ = 0;
  bool haveColor_ = false;
};

// The surface's per-object word points to its bones (BoneSet).
class SkinnedShader : public Shader {
 public:
  SkinnedShader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path, int priority);
  int Begin(const Material& material) override;
  void Draw(SurfaceRecord& surface, uint32_t colorWord) override;
};

// The water settings, read from "data/global/water/water.qed" when a water
// shader is created (defaults without the file).
struct WaterSettings {
  float scroll1[4] = {0.05f, 0.05f, 0.05f, 0.05f};
  float scroll2[4] = {0.04f, 0.04f, 0.317f, 0.0417f};
};
WaterSettings LoadWaterSettings();

// Scrolling water: c64 to c66 from the water settings.
class WaterShader : public Shader {
 public:
  WaterShader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path, int priority);
  int Begin(const Material& material) override;
  const WaterSettings& Settings() const { return settings_; }

 private:
  WaterSettings settings_;
};

}  // namespace vv
