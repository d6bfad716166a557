// The render device's states: the cache, the render options and their
// defaults, transforms, lighting, skinning registers and render targets.

#include <algorithm>
#include <cstring>

#include "platform/Gl.h"
#include "render/CameraNode.h"
#include "render/RenderDevice.h"

namespace vv {

namespace {

// Keeps the device's states in a cache and passes on only what changes. Fixed GL states go to GL
// at once, while those that live in shader constants only set constantsDirty_ and wait for the
// next draw. Transforms and lights work likewise: their setters raise a flag, and UploadTransforms
// or UploadLighting later turns the stored values into registers. The render target functions
// change the target fields first and then call BindTarget, which derives framebuffer, winding and
// depth test from them.
GLenum GlCompare(int func) {
  // GL numbers its compare functions without gaps from GL_NEVER, 0x200, to GL_ALWAYS, 0x207, so
  // func 4 gives 0x203, GL_LEQUAL. Values out of range always pass.
  return func >= kCompareNever && func <= kCompareAlways ? GLenum(GL_NEVER + (func - 1)) : GL_ALWAYS;
}

GLenum GlBlend(int factor) {
  switch (factor) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

// Transposes a matrix into four registers.
void Transposed(const Matrix4& m, float* out) {
  // Each register receives one column of the matrix, so a dot product with it yields one component
  // of p x M. The x translation m[3][0] lands in out[3].
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[4 * r + c] = m.m[c][r];
}

}  // namespace

// --- the state cache ---------------------------------------------------------

void RenderDevice::SetAlphaTest(bool on, uint32_t reference) {
  // The alpha test happens in the shader, so a change marks the constants instead of calling GL.
  if (states_.alphaTest != on) {
    states_.alphaTest = on;
    constantsDirty_ = true;
    ++states_.changes;
  }
  if (states_.alphaRef != reference) {
    states_.alphaRef = reference;
    constantsDirty_ = true;
    ++states_.changes;
  }
}

void RenderDevice::SetAlphaFunc(int func) {
  if (states_.alphaFunc == func) return;
  states_.alphaFunc = func;
  constantsDirty_ = true;
  ++states_.changes;
}

void RenderDevice::SetBlend(bool on, int source, int destination) {
  // The factors do not matter while blending is off and are left alone. Switching from alpha
  // blending to off and back therefore costs no second BlendFunc.
  if (on && (states_.srcBlend != source || states_.dstBlend != destination)) {
    states_.srcBlend = source;
    states_.dstBlend = destination;
    // With the window closed only the cache changes, as there is no context to call into.
    if (window_.IsOpen()) gl::BlendFunc(GlBlend(source), GlBlend(destination));
    ++states_.changes;
  }
  if (states_.alphaBlend != on) {
    states_.alphaBlend = on;
    if (window_.IsOpen()) on ? gl::Enable(GL_BLEND) : gl::Disable(GL_BLEND);
    ++states_.changes;
  }
}

void RenderDevice::SetDepthWrite(bool on) {
  if (states_.depthWrite == on) return;
  states_.depthWrite = on;
  if (window_.IsOpen()) gl::DepthMask(on ? GL_TRUE : GL_FALSE);
  ++states_.changes;
}

void RenderDevice::SetDepthFunc(int func) {
  if (states_.depthFunc == func) return;
  states_.depthFunc = func;
  if (window_.IsOpen()) gl::DepthFunc(GlCompare(func));
  ++states_.changes;
}

void RenderDevice::SetCull(int mode) {
  if (states_.cull == mode) return;
  states_.cull = mode;
  ++states_.changes;
  if (!window_.IsOpen()) return;
  // Targets hold their top row first, so a triangle turning clockwise on
  // the screen turns counter-clockwise in GL's window coordinates.
  if (mode == kCullClockwise || mode == kCullCounterClockwise) {
    gl::Enable(GL_CULL_FACE);
    gl::FrontFace(DrawsIntoWindow() ? GL_CW : GL_CCW);
    // FrontFace already follows the target, so a triangle clockwise on the screen is a front face
    // in both cases and only the mode decides here.
    gl::CullFace(mode == kCullClockwise ? GL_FRONT : GL_BACK);
  } else {
    gl::Disable(GL_CULL_FACE);
  }
}

void RenderDevice::SetTextureFactorState(uint32_t color) {
  if (states_.textureFactor == color) return;
  states_.textureFactor = color;
  constantsDirty_ = true;
  ++states_.changes;
}

void RenderDevice::SetSamplerClamp(int sampler, bool u, bool v) {
  // There are four samplers; other numbers are ignored.
  if (sampler < 0 || sampler > 3) return;
  if (states_.clampU[sampler] != u) {
    states_.clampU[sampler] = u;
    // The cache is updated even if the sampler object does not exist yet.
    if (samplers_[sampler]) gl::SamplerParameteri(samplers_[sampler], GL_TEXTURE_WRAP_S, u ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    ++states_.changes;
  }
  if (states_.clampV[sampler] != v) {
    states_.clampV[sampler] = v;
    if (samplers_[sampler]) gl::SamplerParameteri(samplers_[sampler], GL_TEXTURE_WRAP_T, v ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    ++states_.changes;
  }
}

// Stores and sends the values without comparing them first, and expects s from 0 to 3.
void RenderDevice::SetSamplerFilter(int s, int minFilter, int magFilter, int mipFilter, int anisotropy) {
  states_.minFilter[s] = minFilter;
  states_.magFilter[s] = magFilter;
  states_.mipFilter[s] = mipFilter;
  states_.anisotropy[s] = anisotropy;
  if (!samplers_[s]) return;
  const bool linear = minFilter != 0;
  GLenum min = linear ? GL_LINEAR : GL_NEAREST;
  // GL joins both filters in one value. Linear minification with mip filter 0 stays GL_LINEAR and
  // ignores the mip levels; with 1 it takes the nearest level, with 2 it blends two.
  if (mipFilter == 1) min = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (mipFilter == 2) min = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  gl::SamplerParameteri(samplers_[s], GL_TEXTURE_MIN_FILTER, GLint(min));
  gl::SamplerParameteri(samplers_[s], GL_TEXTURE_MAG_FILTER, magFilter ? GL_LINEAR : GL_NEAREST);
  // Sent only where anisotropy is available, since GL reports an error for a parameter it does not
  // know.
  if (maxAnisotropy_ > 1) gl::SamplerParameterf(samplers_[s], GL_TEXTURE_MAX_ANISOTROPY, float(anisotropy));
}

void RenderDevice::BindSamplers(bool on) {
  if (samplersBound_ == on) return;
  samplersBound_ = on;
  // A bound sampler object overrides the texture's own settings; binding 0 gives them back.
  for (int s = 0; s < 4; ++s) gl::BindSampler(GLuint(s), on ? samplers_[s] : 0);
}

// --- render options ----------------------------------------------------------

void RenderDevice::SetRenderOption(int option, int value) {
  if (option < 1 || option > 7) return;
  // Stored before it is applied, because ApplyTextureOption reads it from here and may correct it.
  // GetRenderOption can thus return another value than the one set.
  options_[option] = value;
  // Options 1 to 4 take effect at the next material or draw.
  if (option >= kOptionTextureFilter) ApplyTextureOption(option);
}

int RenderDevice::GetRenderOption(int option) { return option >= 1 && option <= 7 ? options_[option] : 0; }

void RenderDevice::ApplyTextureOption(int option) {
  RenderStateCache& st = states_;
  if (option == kOptionTextureFilter) {
    const int filter = options_[kOptionTextureFilter];
    // Any filter but 2 resets the stored anisotropy to 1. Going back to filter 2 does not restore
    // it; the option has to be set again.
    if (filter != 2) options_[kOptionAnisotropy] = 1;
    for (int s = 0; s < 4; ++s)
      SetSamplerFilter(s, filter == 2 ? 2 : filter == 1 ? 1 : 0, filter == 1 || filter == 2 ? 1 : 0, st.mipFilter[s],
                       options_[kOptionAnisotropy]);
  } else if (option == kOptionMipFilter) {
    // Values other than 1 and 2 count as no mip filter.
    const int mip = options_[kOptionMipFilter] == 2 ? 2 : options_[kOptionMipFilter] == 1 ? 1 : 0;
    // Sampler 3 keeps its own mip filter.
    for (int s = 0; s < 3; ++s) SetSamplerFilter(s, st.minFilter[s], st.magFilter[s], mip, st.anisotropy[s]);
  } else if (option == kOptionAnisotropy) {
    // A request for 16 on a device with a limit of 8 becomes 8. The inner max keeps the upper
    // bound at 1 or more, as std::clamp needs a range that is not reversed.
    options_[kOptionAnisotropy] = std::clamp(options_[kOptionAnisotropy], 1, std::max(1, info_.maxAnisotropy));
    for (int s = 0; s < 4; ++s)
      SetSamplerFilter(s, st.minFilter[s], st.magFilter[s], st.mipFilter[s], options_[kOptionAnisotropy]);
  }
}

// --- defaults ----------------------------------------------------------------

void RenderDevice::ApplyDefaultStates() {
  const float c15[4] = {0, 0.5f, 1, 2};
  SetVertexShaderConstants(15, c15, 1);
  if (pixelConstantPath_) {
    const float p0[4] = {0.5f, 0.5f, 0.5f, 0};
    SetPixelShaderConstants(0, p0, 1);
  }
  CreateSharedBuffers();
  // Forgets the bound buffers, so the first draw sets its layout and indices again.
  streamSerial_ = boundIndexSerial_ = 0;
  declaration_ = declarationStride_ = 0;
  currentShader_ = nullptr;
  currentMaterial_ = nullptr;
  // Makes the next uploads compute every transform and light register, whatever was there before.
  matricesChanged_ = lightingChanged_ = true;
  // Both intensity bytes start at 255, full strength, in the layout UploadLighting takes apart.
  intensityWord_ = 0xFFFF0000u;

  states_ = RenderStateCache{};
  // Written straight into the cache: through the setters, a value that happened to match would be
  // skipped and never reach GL.
  states_.depthWrite = options_[kOptionDepthWrite] != 0;
  states_.cull = -1;   // forces the cull state below
  states_.depthFunc = options_[kOptionDepthCompare];
  states_.alphaFunc = options_[kOptionAlphaCompare];
  constantsDirty_ = true;
  if (window_.IsOpen()) {
    // These calls are made without comparing, as the cache says nothing about GL's actual state at
    // this point.
    gl::Disable(GL_BLEND);
    gl::BlendFunc(GL_ONE, GL_ZERO);
    gl::Disable(GL_POLYGON_OFFSET_FILL);
    gl::PolygonOffset(0, 0);
    gl::DepthMask(states_.depthWrite ? GL_TRUE : GL_FALSE);
    gl::DepthFunc(GlCompare(states_.depthFunc));
    gl::Enable(GL_DEPTH_TEST);
    gl::Disable(GL_DITHER);
    gl::Enable(GL_DITHER);
  }
  SetCull(options_[kOptionCull]);
  // Counting starts here, so the setup itself is not included.
  states_.changes = 0;
  // Samplers 0 and 1 wrap; all four clamp in w.
  for (int s = 0; s < 4; ++s) {
    if (!samplers_[s]) continue;
    gl::SamplerParameteri(samplers_[s], GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl::SamplerParameteri(samplers_[s], GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl::SamplerParameteri(samplers_[s], GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  }
  // The order matters: the texture filter may reset the anisotropy to 1, and only then is that
  // option clamped and applied.
  for (int option : {kOptionTextureFilter, kOptionMipFilter, kOptionAnisotropy}) ApplyTextureOption(option);
  useBackDepth_ = true;
  stencilFlag_ = HasStencil(depthFormat_);
}

// --- transforms --------------------------------------------------------------

void RenderDevice::SetWorldIdentity() {
  // Repeated calls cost nothing, and the matrices are not uploaded again.
  if (worldIsIdentity_) return;
  world_ = Matrix4::Identity();
  worldIsIdentity_ = true;
  matricesChanged_ = true;
}

void RenderDevice::SetWorldMatrix(const Matrix4& matrix) {
  world_ = matrix;
  // Cleared without looking at the matrix, so the next SetWorldIdentity always takes effect.
  worldIsIdentity_ = false;
  matricesChanged_ = true;
}

void RenderDevice::SetViewFromCamera(const Matrix4& camera) {
  camera_ = camera;
  // The rigid inverse: transposed rotation, translation -(p . axes).
  Matrix4 v;
  // The camera's position is its fourth row. The shortcut holds only while the first three rows
  // are unit length and at right angles; a scaled camera would give a wrong view.
  const Vector3 p = camera.Row(3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) v.m[r][c] = camera.m[c][r];
    v.m[r][3] = 0;
  }
  // An unrotated camera at (10, 0, 5) gets the last row (-10, 0, -5, 1), which moves that point to
  // the origin.
  for (int c = 0; c < 3; ++c) v.m[3][c] = -(p.x * camera.m[c][0] + p.y * camera.m[c][1] + p.z * camera.m[c][2]);
  v.m[3][3] = 1;
  view_ = v;
  matricesChanged_ = true;
}

void RenderDevice::SetProjection(const FrustumBounds& b) {
  projectionParams_ = b;
  MakeProjectionMatrix(b, projection_);
  matricesChanged_ = true;
}

void RenderDevice::UploadTransforms() {
  if (!matricesChanged_) return;
  float r[10][4];
  // Vectors are rows multiplied from the left, so the world matrix comes first and the projection
  // last.
  const Matrix4 m = world_ * view_ * projection_;
  // Fills r[0] to r[3], as Transposed writes sixteen floats in a row; the world matrix then takes
  // r[4] to r[7].
  Transposed(m, r[0]);
  Transposed(world_, r[4]);
  for (int i = 0; i < 3; ++i) {
    // Register 8 is the camera's position and register 9 its third axis. All ten registers go up
    // in one call.
    r[8][i] = camera_.m[3][i];
    r[9][i] = camera_.m[2][i];
  }
  r[8][3] = r[9][3] = 0;
  SetVertexShaderConstants(0, r[0], 10);
  matricesChanged_ = false;
}

// --- lighting ----------------------------------------------------------------

void RenderDevice::SetSunLight(const Light& light, int) {
  sunColor_[0] = light.color.x * light.intensity;
  sunColor_[1] = light.color.y * light.intensity;
  sunColor_[2] = light.color.z * light.intensity;
  sunColor_[3] = 1;
  // Turned round, so the vector points towards the light. It is written directly into the register
  // array, and the flag below makes UploadLighting mark the constants as dirty.
  const float c20[4] = {-light.direction.x, -light.direction.y, -light.direction.z, 0};
  std::memcpy(&vertexConstants_[20 * 4], c20, sizeof(c20));
  lightingChanged_ = true;
}

void RenderDevice::SetAmbientSH(const float* color, float i, const float* red, const float* green, const float* blue,
                                int) {
  const float* rows[3] = {red, green, blue};
  for (int k = 0; k < 3; ++k) {
    const float* L = rows[k];
    // Coefficients 3, 1 and 2 of the linear band belong to x, y and z, so the row can be
    // multiplied directly with a normal. The last element is the constant term, independent of
    // direction.
    ambientRows_[k][0] = 0.3257354f * i * L[3];
    ambientRows_[k][1] = 0.3257354f * i * L[1];
    ambientRows_[k][2] = 0.3257354f * i * L[2];
    ambientRows_[k][3] = 0.2820948f * i * L[0];
    // The flat colour is squared, 0.5 becoming 0.25, and is not scaled by the intensity i.
    ambientFlat_[k] = color[k] * color[k];
  }
  lightingChanged_ = true;
}

void RenderDevice::SetFogColor(int, const float* color) { std::memcpy(fogColor_, color, sizeof(fogColor_)); }

void RenderDevice::SetFogParams(const float* color) {
  // The copy is kept because UploadLighting writes register 22 again, scaled by the surface's
  // intensity.
  std::memcpy(specular_, color, sizeof(specular_));
  SetVertexShaderConstants(22, specular_, 1);
}

void RenderDevice::SetFogDistance(float x) {
  if (!pixelConstantPath_) return;
  // A distance of 100 gives 0.02 three times and then 50. It must not be zero.
  const float p1[4] = {2 / x, 2 / x, 2 / x, x / 2};
  SetPixelShaderConstants(1, p1, 1);
}

void RenderDevice::UploadLighting(uint32_t word) {
  // Bits 16 to 23 scale the ambient light and the top byte the sun and specular colours; the low
  // 16 bits are not read. 0x80FF0000 means full ambient and a sun at 128 / 255, about half.
  const uint32_t a = (word >> 16) & 255, s = word >> 24;
  const uint32_t lastA = (intensityWord_ >> 16) & 255, lastS = intensityWord_ >> 24;
  const bool changed = lightingChanged_;
  // Each half is recomputed only if its own byte differs from the last word or a light was set
  // since. Surfaces with equal words cost little.
  if (a != lastA || changed) {
    const float fa = float(a) / 255.0f;
    for (int k = 0; k < 3; ++k) {
      float row[4];
      for (int j = 0; j < 4; ++j) row[j] = ambientRows_[k][j] * fa;
      // Added after the scaling, so the flat part of the ambient light stays the same at every
      // intensity.
      row[3] += ambientFlat_[k];
      std::memcpy(&vertexConstants_[(17 + k) * 4], row, sizeof(row));
    }
  }
  if (s != lastS || changed) {
    const float fs = float(s) / 255.0f;
    float sun[4], spec[4];
    for (int j = 0; j < 4; ++j) {
      // The fourth element scales as well; as it starts at 1, it carries the intensity itself.
      sun[j] = sunColor_[j] * fs;
      spec[j] = specular_[j] * fs;
    }
    std::memcpy(&vertexConstants_[21 * 4], sun, sizeof(sun));
    std::memcpy(&vertexConstants_[22 * 4], spec, sizeof(spec));
    // The pixel shader gets the same scaled sun colour in its register 2.
    if (pixelConstantPath_) SetPixelShaderConstants(2, sun, 1);
  }
  std::memset(&vertexConstants_[16 * 4], 0, 4 * sizeof(float));
  // The copies above bypass SetVertexShaderConstants, so the flag is set by hand.
  constantsDirty_ = true;
  intensityWord_ = word;
  lightingChanged_ = false;
}

// --- skinning ----------------------------------------------------------------

void RenderDevice::SetBoneMatrices(int count, const Matrix4* matrices) {
  // The registers hold 32 bones; more are not written.
  count = std::clamp(count, 0, kMaxBones);
  const float c32[4] = {1021.8f, 1, 1021.8f, 1};
  SetVertexShaderConstants(32, c32, 1);
  float vp[16];
  // Uses the view and projection as they are now and leaves out world_. Later changes to either do
  // not reach registers 33 to 36 until this is called again.
  Transposed(view_ * projection_, vp);
  SetVertexShaderConstants(33, vp, 4);
  for (int i = 0; i < count; ++i) {
    float b[16];
    Transposed(matrices[i], b);
    // Four registers for each bone: bone 0 takes 37 to 40, bone 31 takes 161 to 164.
    SetVertexShaderConstants(37 + 4 * i, b, 4);
  }
}

// --- aspect, render targets --------------------------------------------------

void RenderDevice::GetAspectRatio(float* width, float* height) {
  *width = aspect_[0];
  *height = aspect_[1];
}

void RenderDevice::SetAspectRatio(float width, float height) {
  aspect_[0] = width;
  aspect_[1] = height;
}

// Brings GL in line with target_, targetFace_, targetDepth_ and useBackDepth_, so it has to follow
// every change to them. A null target_ means the back buffer.
void RenderDevice::BindTarget() {
  if (!window_.IsOpen()) return;
  // Turned over in the window, triangles turn the other way there.
  gl::FrontFace(DrawsIntoWindow() ? GL_CW : GL_CCW);
  if (!target_) {
    gl::BindFramebuffer(GL_FRAMEBUFFER, BackFramebuffer());
  } else {
    if (!targetFbo_) gl::GenFramebuffers(1, &targetFbo_);
    gl::BindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
    // The six face values follow one another in GL, so face 3 is negative Y. For a 2D texture the
    // face has no meaning.
    const GLenum textarget =
        target_->kind == kKindCube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + unsigned(targetFace_)) : GL_TEXTURE_2D;
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textarget, target_->object, 0);
    const GLuint depth = targetDepth_ ? targetDepth_->object : 0;
    // One framebuffer object serves all texture targets. Without clearing both attachments first,
    // an earlier stencil could stay beside a new depth-only texture and leave the framebuffer
    // incomplete.
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    const bool stencil = targetDepth_ && HasStencil(targetDepth_->depthFormat);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                             GL_TEXTURE_2D, depth, 0);
  }
  // A target without a depth texture is drawn with the depth test off; for the back buffer
  // useBackDepth_ decides.
  const bool depthOn = target_ ? targetDepth_ != nullptr : useBackDepth_;
  states_.depthEnable = depthOn;
  depthOn ? gl::Enable(GL_DEPTH_TEST) : gl::Disable(GL_DEPTH_TEST);
}

// There is a single saved set, so pushes do not nest: a second push replaces the first.
void RenderDevice::PushRenderTarget() {
  savedTarget_ = target_;
  savedDepth_ = targetDepth_;
  savedFace_ = targetFace_;
  savedBackDepth_ = useBackDepth_;
  std::memcpy(savedViewport_, viewport_, sizeof(savedViewport_));
  pushed_ = true;
}

void RenderDevice::PopRenderTarget() {
  // A pop without a push changes nothing.
  if (!pushed_) return;
  target_ = savedTarget_;
  targetDepth_ = savedDepth_;
  targetFace_ = savedFace_;
  useBackDepth_ = savedBackDepth_;
  savedTarget_ = savedDepth_ = nullptr;
  pushed_ = false;
  BindTarget();
  const bool hasDepth = target_ ? targetDepth_ != nullptr : useBackDepth_;
  // hasDepth is checked first because targetDepth_ may be null for a texture target.
  stencilFlag_ = hasDepth && (target_ ? HasStencil(targetDepth_->depthFormat) : HasStencil(depthFormat_));
  // Comes after BindTarget, so that the saved viewport applies to the restored target.
  SetViewport(savedViewport_[0], savedViewport_[1], savedViewport_[2], savedViewport_[3], 0);
}

void RenderDevice::SetRenderTarget(DeviceTexture* texture, DeviceTexture* depth, int face, int useDepth, int) {
  // A texture without a GL object leaves the current target in place.
  if (!texture || !texture->object) return;
  // Keeping the current depth surface works when it is a depth texture;
  // the back buffer's depth buffer cannot join a texture target.
  DeviceTexture* keptDepth = target_ ? targetDepth_ : nullptr;
  // The kept depth was worked out before this line because it depends on the old target.
  target_ = texture;
  targetFace_ = std::clamp(face, 0, 5);
  stencilFlag_ = false;
  // Zero useDepth drops the depth texture even if one is passed; otherwise the given texture wins
  // over the kept one.
  if (!useDepth) targetDepth_ = nullptr;
  else if (depth) targetDepth_ = depth;
  else targetDepth_ = keptDepth;
  BindTarget();
  // As in Direct3D, a new target brings the viewport to its whole size, so
  // that a clear before any viewport is set covers all of it.
  SetViewport(0, 0, texture->width, texture->height, 0);
}

}  // namespace vv
