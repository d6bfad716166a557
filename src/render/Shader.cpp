/*
 * Feeds an effect from a material and draws surfaces with it. A draw goes through Begin, which
 * sets states, parameters and declaration and returns the pass count, then BeginPass, Draw for the
 * surfaces of that pass, and End. The derived classes differ in the constants they upload at Begin
 * or Draw, and their Draw methods finish in DrawBase. Compilation waits for the first Begin or
 * ParameterFlags call, through Prepare.
 */
#include "render/Shader.h"

#include <cstdio>
#include <cstring>

#include "core/DataNotice.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "render/Material.h"
#include "render/RenderDevice.h"
#include "render/SurfaceRecord.h"
#include "render/VertexFormat.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

// The position in this table is also the index into handles_ and the bit in parameterFlags_: vDif
// is entry 6, hence bit 0x40, kParamDiffuse. The three lists must keep the same order.
const char* const kParameterNames[7] = {"Tex0", "Tex1", "Tex2", "Tex3", "mCub", "dFac", "vDif"};
enum { kHandleCube = 4, kHandleFactor = 5, kHandleDiffuse = 6 };

}  // namespace

Shader::Shader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path, int priority)
    : device_(device), priority_(priority), path_(path ? path : ""), effect_(std::move(effect)) {
  // An effect whose input format is not found keeps key and stride 0.
  if (const StreamFormat* format = FindStreamFormat(effect_->InputStreamFormat().c_str())) {
    declaration_ = DeclarationKey(*format);
    declarationStride_ = format->stride;
  }
}

Shader::~Shader() = default;

void Shader::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  std::string error;
  if (!effect_->Compile(&error)) {
    std::fprintf(stderr, "render: %s: %s\n", path_.c_str(), error.c_str());
    FatalError("Failed to create effect: %s", path_.c_str());
  }
  for (int i = 0; i < 7; ++i) {
    // A negative handle means the effect lacks the parameter; its flag stays clear and the binding
    // code passes over it.
    handles_[i] = effect_->FindParameter(kParameterNames[i]);
    if (handles_[i] >= 0) parameterFlags_ |= 1u << i;
  }
}

uint32_t Shader::ParameterFlags() {
  Prepare();
  return parameterFlags_;
}

void Shader::BindMaterialParameters(const Material& m) {
  Prepare();
  for (int i = 0; i < 4; ++i) {
    // A texture is handed to the effect only when it differs from the one this shader bound last,
    // so the effect has to keep its textures between uses.
    if (m.textures[i] != boundTextures_[i] && handles_[i] >= 0) effect_->SetTexture(handles_[i], m.textures[i]);
    boundTextures_[i] = m.textures[i];
  }
  if (handles_[kHandleCube] >= 0) {
    Matrix4 cube = device_.GetCameraMatrix();
    // Clearing the translation row leaves the camera's rotation, so the cube matrix does not
    // depend on where the camera stands.
    cube.m[3][0] = cube.m[3][1] = cube.m[3][2] = 0;
    effect_->SetMatrix(handles_[kHandleCube], cube);
  }
  if (handles_[kHandleFactor] >= 0) effect_->SetInt(handles_[kHandleFactor], int(m.textureFactor));
  if (handles_[kHandleDiffuse] >= 0) effect_->SetVector(handles_[kHandleDiffuse], m.color1);
  device_.SetDeclaration(declaration_, declarationStride_);
}

int Shader::BeginBase(const Material& material) {
  device_.ApplyMaterialStates(material);
  BindMaterialParameters(material);
  device_.SetCurrentShader(this, &material);
  // Registers hold four floats each, so c22 starts at float 88. Its present value is copied to a
  // local and sent again before the effect begins.
  const float* c22 = device_.VertexConstants() + 22 * 4;
  float specular[4];
  std::memcpy(specular, c22, sizeof(specular));
  device_.SetVertexShaderConstants(22, specular, 1);
  return effect_->Begin();
}

int Shader::Begin(const Material& material) { return BeginBase(material); }

void Shader::BeginPass(int index) {
  // Moving to another pass closes the open one, so callers need no call of their own between
  // passes. An activePass_ of -1 means none is open.
  if (activePass_ >= 0) effect_->EndPass();
  effect_->BeginPass(index);
  activePass_ = index;
}

void Shader::End() {
  if (activePass_ >= 0) effect_->EndPass();
  activePass_ = -1;
  effect_->End();
}

void Shader::DrawBase(SurfaceRecord& surface) {
  device_.UploadTransforms();
  // Both compare functions are read from the render options at every draw, so a changed option
  // takes hold at the next surface.
  device_.SetAlphaFunc(device_.GetRenderOption(4));
  device_.SetDepthFunc(device_.GetRenderOption(3));
  effect_->BindTextures();
  device_.DrawSurfaceRecord(surface);
}

void Shader::Draw(SurfaceRecord& surface, uint32_t) { DrawBase(surface); }

// --- Dynamic -----------------------------------------------------------------

DynamicShader::DynamicShader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path, int priority)
    : Shader(device, std::move(effect), path, priority) {
  className_ = "Dynamic";
}

int DynamicShader::Begin(const Material& material) {
  // Comes first so that the matrices count as changed for the UploadTransforms call in DrawBase.
  // Unlike BeginBase, this Begin does not send c22 again.
  device_.MarkMatricesChanged();
  device_.ApplyMaterialStates(material);
  BindMaterialParameters(material);
  device_.SetCurrentShader(this, &material);
  return GetEffect().Begin();
}

void DynamicShader::Draw(SurfaceRecord& surface, uint32_t colorWord) {
  // The per-object data is read as four floats for c32; a surface without any leaves the register
  // as it was.
  if (surface.objectData) device_.SetVertexShaderConstants(32, static_cast<const float*>(surface.objectData), 1);
  device_.UploadLighting(colorWord);
  DrawBase(surface);
}

// --- CustomColor -------------------------------------------------------------

CustomColorShader::CustomColorShader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path,
                                     int priority)
    : Shader(device, std::move(effect), path, priority) {
  className_ = "CustomColor";
}

int CustomColorShader::Begin(const Material& material) {
  device_.SetDeclaration(Declaration(), DeclarationStride());
  const int passes = BeginBase(material);
  // The white written below replaces whatever Draw last put in c32, so the remembered colour must
  // be dropped. Otherwise a first draw with the same colour word would skip its upload and come
  // out white.
  haveColor_ = false;
  const float white[4] = {1, 1, 1, 1};
  device_.SetVertexShaderConstants(32, white, 1);
  return passes;
}

void CustomColorShader::Draw(SurfaceRecord& surface, uint32_t c) {
  if (!haveColor_ || c != lastColor_) {
    // Unpacks ARGB into r, g, b, a order: 0x80FF0000 becomes 1, 0, 0 and about 0.502.
    const float color[4] = {float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f,
                            float(c >> 24) / 255.0f};
    device_.SetVertexShaderConstants(32, color, 1);
    lastColor_ = c;
    haveColor_ = true;
  }
  DrawBase(surface);
}

// --- Skinned -----------------------------------------------------------------

SkinnedShader::SkinnedShader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path, int priority)
    : Shader(device, std::move(effect), path, priority) {
  className_ = "Skinned";
}

int SkinnedShader::Begin(const Material& material) {
  device_.ApplyMaterialStates(material);
  BindMaterialParameters(material);
  device_.SetCurrentShader(this, &material);
  return GetEffect().Begin();
}

void SkinnedShader::Draw(SurfaceRecord& surface, uint32_t colorWord) {
  // Here the per-object word is the address of a BoneSet, not four floats as in DynamicShader, so
  // that set has to be alive until the draw. Null skips the upload.
  if (const auto* bones = static_cast<const BoneSet*>(surface.objectData))
    device_.SetBoneMatrices(bones->count, bones->matrices);
  device_.UploadLighting(colorWord);
  DrawBase(surface);
}

// --- Water -------------------------------------------------------------------

WaterShader::WaterShader(RenderDevice& device, std::unique_ptr<Effect> effect, const char* path, int priority)
    : Shader(device, std::move(effect), path, priority) {
  className_ = "Water";
  settings_ = LoadWaterSettings();
}

int WaterShader::Begin(const Material& material) {
  const int passes = BeginBase(material);
  const WaterSettings& w = settings_;
  const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  device_.SetVertexShaderConstants(64, w.scroll1, 1);
  device_.SetVertexShaderConstants(65, w.scroll2, 1);
  device_.SetVertexShaderConstants(66, half, 1);
  return passes;
}

WaterSettings LoadWaterSettings() {
  static const char* const kWaterFile = "data/global/water/water.qed";
  WaterSettings w;
  // Without the file the member defaults stand; with it, both vectors are replaced by the script's
  // globals.
  if (!OptionalDataFile(kWaterFile, "the water takes its default colours and movement")) return w;
  ScriptState script("unnamed");
  script.RunFile(kWaterFile, 0);
  const std::array<float, 4> s1 = script.GetGlobalVector4("WaterScroll_1");
  const std::array<float, 4> s2 = script.GetGlobalVector4("WaterScroll_2");
  std::memcpy(w.scroll1, s1.data(), sizeof(w.scroll1));
  std::memcpy(w.scroll2, s2.data(), sizeof(w.scroll2));
  return w;
}

}  // namespace vv
