// The device's shader table, material binding and the draw entry point of
// the current shader.

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/FatalError.h"
#include "core/File.h"
#include "platform/Gl.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/ShaderLibraryFile.h"
#include "render/Shader.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

// Fills the table of shaders from a library and carries a material from its start to its draws.
// LoadShaders assigns slots, while CreateShader keeps one object for each class and path. A draw
// runs in the order BeginMaterial, BeginPass, CommitShaderChanges, EndMaterial, with
// currentShader_ and currentMaterial_ shared between the steps. Where no shader is found,
// noShaderMaterial_ sends the draw through DrawWithoutShader and the basic program.
constexpr int kBlendModeFactors[10][2] = {
    {kBlendOne, kBlendZero},          {kBlendSrcAlpha, kBlendInvSrcAlpha}, {kBlendOne, kBlendOne},
    {kBlendSrcAlpha, kBlendOne},      {kBlendZero, kBlendSrcAlpha},        {kBlendZero, kBlendSrcColor},
    {kBlendZero, kBlendInvSrcAlpha},  {kBlendOne, kBlendInvSrcAlpha},      {kBlendInvSrcAlpha, kBlendSrcAlpha},
    {kBlendOne, kBlendSrcAlpha},
};

}  // namespace

void RenderDevice::LoadShaders(const char* libraryFile, const char* folder) {
  for (const ShaderLibraryEntry& e : ReadShaderLibrary(libraryFile, kShaderSlotCount, kBucketCount)) {
    layers_[e.slot][0] = e.opaqueLayer;
    layers_[e.slot][1] = e.blendLayer;
    const std::string path = std::string(folder ? folder : "") + e.effectFile;
    shaders_[e.slot] = CreateShader(e.className.c_str(), path.c_str(), e.priority);
  }
  // Slot 15 is also what BeginMaterial falls back to for a material without a shader.
  stateWord_ = shaders_[15];
  lineMaterial_.shader = shaders_[16];
}

Shader* RenderDevice::CreateShader(const char* className, const char* path, int priority) {
  // Names are compared without regard to case. Two slots naming the same class and path share one
  // object, which keeps the priority it was first created with.
  for (Shader* s : createdShaders_)
    if (!strcasecmp(s->ClassName().c_str(), className) && !strcasecmp(s->Path().c_str(), path)) return s;
  std::vector<uint8_t> text = ReadRequiredFile(path, kOpenBinary);
  std::string error;
  // Parsed now; compiled when a material first draws with it.
  std::unique_ptr<Effect> effect = Effect::Parse(reinterpret_cast<const char*>(text.data()), text.size(), &error);
  if (!effect) {
    std::fprintf(stderr, "render: %s: %s\n", path, error.c_str());
    FatalError("Failed to create effect: %s", path);
  }
  Shader* shader;
  if (!strcasecmp(className, "Dynamic")) shader = new DynamicShader(*this, std::move(effect), path, priority);
  else if (!strcasecmp(className, "CustomColor")) shader = new CustomColorShader(*this, std::move(effect), path, priority);
  else if (!strcasecmp(className, "Skinned")) shader = new SkinnedShader(*this, std::move(effect), path, priority);
  else if (!strcasecmp(className, "Water")) shader = new WaterShader(*this, std::move(effect), path, priority);
  else shader = new Shader(*this, std::move(effect), path, priority);
  createdShaders_.push_back(shader);
  return shader;
}

// A slot out of range gives null here, and 0 from the two layer getters.
Shader* RenderDevice::GetShader(int slot) { return slot >= 0 && slot < kShaderSlotCount ? shaders_[slot] : nullptr; }
int RenderDevice::GetShaderOLayer(int slot) { return slot >= 0 && slot < kShaderSlotCount ? layers_[slot][0] : 0; }
int RenderDevice::GetShaderTLayer(int slot) { return slot >= 0 && slot < kShaderSlotCount ? layers_[slot][1] : 0; }

void RenderDevice::DeleteShaders() {
  currentShader_ = nullptr;
  currentMaterial_ = nullptr;
  // Deletes through the list of created shaders, not the slots: slots can share a shader, and it
  // would be deleted twice. Pointers taken earlier from GetShader are invalid afterwards.
  for (Shader* s : createdShaders_) delete s;
  createdShaders_.clear();
  for (Shader*& s : shaders_) s = nullptr;
  for (auto& l : layers_) l[0] = l[1] = 0;
  stateWord_ = nullptr;
  lineMaterial_.shader = nullptr;
}

void RenderDevice::ApplyMaterialStates(const Material& m) {
  // A mode outside the table counts as 0, whose factors one and zero mean plain overwriting, so
  // blending is switched off for it. Mode 1 is ordinary alpha blending.
  const uint32_t mode = m.blendMode < 10 ? m.blendMode : 0;
  SetBlend(mode != 0, kBlendModeFactors[mode][0], kBlendModeFactors[mode][1]);
  SetAlphaTest((m.flags & kMaterialAlphaTest) != 0, m.alphaRef);
  if (m.flags & kMaterialTextureFactor) {
    if (pixelConstantPath_) {
      const uint32_t c = m.textureFactor;
      // The word is ARGB and the register RGBA: 0xFF804020 becomes about 0.50, 0.25, 0.13, 1. The
      // comparison below avoids an upload when the register already holds the colour.
      const float p6[4] = {float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f,
                           float(c >> 24) / 255.0f};
      if (std::memcmp(p6, &pixelConstants_[6 * 4], sizeof(p6))) SetPixelShaderConstants(6, p6, 1);
    } else {
      SetTextureFactorState(m.textureFactor);
    }
  }
  // A material can only take depth writes away; with the option off, no material turns them on.
  SetDepthWrite((m.flags & kMaterialNoDepthWrite) ? false : options_[kOptionDepthWrite] != 0);
  SetDepthFunc(options_[kOptionDepthCompare]);
  SetCull((m.flags & kMaterialTwoSided) ? kCullNone : options_[kOptionCull]);
  const uint32_t address = m.flags & kMaterialAddressMask;
  // All four clamp bits are compared at once, and only samplers 0 and 1 follow the material.
  if (address != states_.addressFlags) {
    SetSamplerClamp(0, (address & kMaterialClampU0) != 0, (address & kMaterialClampV0) != 0);
    SetSamplerClamp(1, (address & kMaterialClampU1) != 0, (address & kMaterialClampV1) != 0);
    states_.addressFlags = address;
  }
  // Kept by address, so the material has to live until EndMaterial; DrawWithoutShader reads its
  // first texture from here.
  currentMaterial_ = &m;
}

void RenderDevice::SetDeclaration(uint32_t key, uint32_t stride) {
  // Key 0 means no declaration, and DrawSurfaceRecord then uses the surface's own vertex format.
  if (key == declaration_ && stride == declarationStride_) return;
  declaration_ = key;
  declarationStride_ = stride;
}

// A null material stands for the default one. The result is 1 without a shader, otherwise whatever
// the shader's Begin returns.
int RenderDevice::BeginMaterial(const Material* material) {
  if (!material) material = &defaultMaterial_;
  Shader* shader = material->shader ? material->shader : shaders_[15];
  if (!shader) {
    // No shader library: the basic program draws with the material's
    // states and first texture.
    ApplyMaterialStates(*material);
    currentShader_ = nullptr;
    noShaderMaterial_ = true;
    return 1;
  }
  noShaderMaterial_ = false;
  return shader->Begin(*material);
}

void RenderDevice::BeginPass(int index) {
  // Nothing to do without a shader, as BeginMaterial has already applied the material's states.
  if (currentShader_) currentShader_->BeginPass(index);
}

void RenderDevice::EndMaterial() {
  if (currentShader_) currentShader_->End();
  currentShader_ = nullptr;
  currentMaterial_ = nullptr;
  noShaderMaterial_ = false;
  // Otherwise the next surface would be read with this shader's vertex declaration.
  SetDeclaration(0, 0);
}

// Does nothing and counts nothing outside a material. The counter goes up for each surface handed
// on, even if DrawSurfaceRecord then skips it.
void RenderDevice::CommitShaderChanges(SurfaceRecord& surface, uint32_t colorWord) {
  if (currentShader_) {
    currentShader_->Draw(surface, colorWord);
    ++drawCount_;
  } else if (noShaderMaterial_) {
    DrawWithoutShader(surface);
    ++drawCount_;
  }
}

void RenderDevice::DrawWithoutShader(SurfaceRecord& surface) {
  // Comes first because the matrix below is read back from the vertex constants.
  UploadTransforms();
  SetAlphaFunc(options_[kOptionAlphaCompare]);
  SetDepthFunc(options_[kOptionDepthCompare]);
  // The basic program takes p x M: rebuild M from the transposed c0-c3.
  const Matrix4 saved = basicTransform_;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) basicTransform_.m[r][c] = vertexConstants_[c * 4 + r];
  DeviceTexture* savedTexture = stageTextures_[0];
  // The material's texture and matrix stand in for one draw only; both old values are put back
  // afterwards, so SetTexture's choice survives.
  stageTextures_[0] = currentMaterial_ ? currentMaterial_->textures[0] : nullptr;
  DrawSurfaceRecord(surface);
  stageTextures_[0] = savedTexture;
  basicTransform_ = saved;
}

}  // namespace vv
