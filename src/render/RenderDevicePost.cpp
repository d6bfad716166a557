// The render device's post-processing parameters and the post chain.

#include <algorithm>

#include "core/PropertyDb.h"
#include "platform/Gl.h"
#include "render/PostProcessor.h"
#include "render/RenderDevice.h"

namespace vv {

void RenderDevice::SetColorLevels(int count, const float* values) { post_.SetColorLevels(count, values); }

void RenderDevice::SetBloomParams(int, int fourTap, float threshold, float scale, const float* color,
                                  float colorFactor) {
  static const float kNone[4] = {0, 0, 0, 0};
  post_.SetBloom(fourTap != 0, threshold, scale, color ? color : kNone, colorFactor);
}

void RenderDevice::LoadColorRemap(const char* fileA, const char* fileB) {
  post_.LoadColorTables(fileA, fileB);
  if (remap_) remap_->Update(*this, post_);
}

void RenderDevice::SetPostColors(const float* colorA, const float* colorB, float a, float b, float c, float d) {
  static const float kNone[4] = {0, 0, 0, 0};
  post_.SetPostColors(colorA ? colorA : kNone, colorB ? colorB : kNone, a, b, c, d);
  if (remap_) remap_->Update(*this, post_);
}

void RenderDevice::MapPostSettings() {
  if (postSettingsMapped_) return;
  postSettingsMapped_ = true;
  if (PropertyDb* root = GetPropertyDb())
    if (root->HasTable(kPostProcessTable)) postSettings_.Map(root->GetTable(kPostProcessTable));
}

ColorRemapTexture* RenderDevice::EnablePostRemap() {
  if (!remap_) {
    remap_ = std::make_unique<ColorRemapTexture>();
    remap_->Update(*this, post_);
  }
  return remap_.get();
}

void RenderDevice::SetPostDetail(int level) { postDetail_ = level; }

PostProcessor* RenderDevice::GetPostProcessor() {
  if (!postProcessor_) postProcessor_ = std::make_unique<PostProcessor>(*this, postFolder_);
  return postProcessor_.get();
}

bool RenderDevice::CopyRenderTargetTo(DeviceTexture* texture, bool filtered) {
  if (!window_.IsOpen() || !texture || !texture->object || texture->kind != kKind2D) return false;
  if (target_ && !target_->object) return false;
  const DeviceTexture* source = target_ ? target_ : DrawsReduced() ? sceneTexture_.get() : nullptr;
  const int width = source ? source->width : width_, height = source ? source->height : height_;
  // One framebuffer object for every copy, made once: a new one per copy
  // cost the driver an allocation or two each frame.
  if (!copyFbo_) gl::GenFramebuffers(1, &copyFbo_);
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFbo_);
  gl::FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->object, 0);
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, target_ ? targetFbo_ : BackFramebuffer());
  // The window holds its bottom row first: read turned over.
  const bool window = !target_ && windowTarget_;
  gl::BlitFramebuffer(0, window ? height : 0, width, window ? 0 : height, 0, 0, texture->width, texture->height,
                      GL_COLOR_BUFFER_BIT, filtered ? GL_LINEAR : GL_NEAREST);
  BindTarget();
  texture->state |= kTexStateValid;
  return true;
}

bool RenderDevice::BeginWindowTarget() {
  if (!windowTargetAllowed_ || !window_.IsOpen() || target_ || windowTarget_) return false;
  int dw = 0, dh = 0;
  window_.DrawableSize(&dw, &dh);
  if (dw != width_ || dh != height_) return false;
  windowTarget_ = true;
  windowPresented_ = false;
  // The window has no depth or stencil buffer: the overlays draw without.
  stencilFlag_ = false;
  BindTarget();
  SetViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3], 0);
  return true;
}

void RenderDevice::EndWindowTarget() {
  if (!windowTarget_) return;
  windowTarget_ = false;
  // The reduced scene went up into the window: what comes now is whole-size.
  reduced_ = false;
  BindTarget();
  stencilFlag_ = useBackDepth_ && HasStencil(depthFormat_);
  SetViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3], 0);
}

void RenderDevice::RunPostProcess() {
  DeviceTexture* capture = captureTextures_[0];
  if (!capture) return;
  MapPostSettings();
  PostProcessor* made = postWanted_ ? GetPostProcessor() : postProcessor_.get();
  PostProcessor* post = made && made->Ready() ? made : nullptr;
  bool filtered = false;
  if (post && postSettings_.colorFilter) filtered = post->ColorFilter(remap_ ? remap_->Texture() : nullptr);
  // The picture is captured only when a material shows the capture (a
  // screen in the world); a full-size copy is a large part of the chain.
  if (captureShown_ && !CopyRenderTargetTo(capture)) return;
  if (!post) return;
  // The bloom reads the scene target, which the colour filter fills; without
  // the filter it gets this frame's picture too rather than a stale one. At
  // low detail the chain reads a small filtered copy instead: no full-size
  // copy, and one full-size pass puts both overlays on the picture.
  const bool small = !filtered && postDetail_ <= 0;
  // At the low detail the small targets keep the window's shape (128 x 96
  // for 4:3): a square one spent a quarter of its texels on rows the
  // screen's height did not ask for.
  const int rows = std::max(1, (kPostLowTargetSize * height_ + width_ / 2) / std::max(1, width_));
  if (postDetail_ > 0) post->SetSmallSize(kPostTargetSize);
  else post->SetSmallSize(kPostLowTargetSize, rows);
  DeviceTexture* frame = target_ || windowTarget_ ? nullptr : BackBufferTexture();
  const bool copied = filtered || (small && post->SmallScene(frame)) ||
                      CopyRenderTargetTo(post->Target(small ? kPostSmallSceneTarget : kPostSceneTarget), small);
  if (!copied) return;
  post->Run(postSettings_, post_, small);
}

}  // namespace vv
