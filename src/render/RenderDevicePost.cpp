// The render device's post-processing parameters.

#include "core/PropertyDb.h"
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

}  // namespace vv
