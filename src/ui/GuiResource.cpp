/*
 * Holds what a drawable GUI resource needs and builds it on demand. The constructor settles the
 * kind and state, Load then creates a material or a tiled picture, and HasData tells the drawing
 * code whether there is anything to draw. An image that has not been loaded therefore has no size
 * and is skipped when drawn.
 */
#include "ui/GuiResource.h"

#include <cmath>
#include <cstdio>

#include "render/DeviceTexture.h"
#include "render/Font.h"
#include "render/Material.h"
#include "render/RenderDevice.h"
#include "render/TextureCache.h"
#include "render/TiledImage.h"
#include "ui/GuiDraw.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }

bool IsImageKind(int kind) {
  return kind == kResourceBitmap || kind == kResourceBitmapActive || kind == kResourceBitmapInactive ||
         kind == kResourcePixelSized;
}

}  // namespace

GuiResource::GuiResource(const std::string& name, int kind, const std::string& path, int state, uint32_t color,
                         DeviceTexture* texture)
    : state_(state), name_(name), path_(path), kind_(kind) {
  // The bucket is taken from the manager at creation, so a later change there does not affect this
  // resource; Load passes it to the texture cache.
  if (WindowManager* manager = WindowManager::Current()) textureBucket_ = manager->TextureBucket();
  if (kind == kResourceColor) {
    color_ = color;
    state_ = kResourceReady;
  } else if (kind == kResourceGivenTexture) {
    givenTexture_ = texture;
    // From here on it counts as an ordinary bitmap. Load is still needed to build the material,
    // but uses the given texture instead of asking the cache.
    kind_ = kResourceBitmap;
  } else if (kind == kResourceSubBitmap) {
    // The kind changes on loading, so this flag is what still marks the resource as a sub-image
    // afterwards.
    subImage_ = true;
  }
}

GuiResource::GuiResource(const std::string& name, Font* font)
    : state_(kResourceFontState), font_(font), name_(name), ownsData_(false), kind_(kResourceFont) {}

// Defined here, where Material and TiledImage are complete types, because the unique_ptr members
// must be able to delete them.
GuiResource::~GuiResource() = default;

bool GuiResource::Load(bool* textureRequested) {
  if (state_ == kResourceReady) return true;
  if (IsImageKind(kind_) || kind_ == kResourceSubBitmap) {
    DeviceTexture* texture = givenTexture_;
    if (!texture) {
      TextureCache* cache = TextureCache::Instance();
      if (!cache) {
        std::fprintf(stderr, "GUI resource '%s': no texture cache to load '%s' from\n", name_.c_str(), path_.c_str());
        // The state is left as it was, so a later call tries again.
        return false;
      }
      texture = cache->GetTexture(path_.c_str(), textureBucket_, kGuiTextureFlags);
      // Set but never cleared, so a caller can pass one flag through a series of loads.
      if (textureRequested) *textureRequested = true;
    }
    material_ = std::make_unique<Material>();
    material_->name = name_;
    material_->textures[0] = texture;
    material_->blendMode = 1;
    material_->flags = kMaterialNoDepthWrite;
    if (kind_ == kResourceSubBitmap) kind_ = kindAfterLoad_;
  } else if (kind_ == kResourceBitmapLarge) {
    auto* device = dynamic_cast<RenderDevice*>(CurrentRenderer());
    tiled_ = std::make_unique<TiledImage>();
    if (!device || !tiled_->Load(*device, path_.c_str(), true)) {
      std::fprintf(stderr, "GUI resource '%s': cannot load the picture '%s'\n", name_.c_str(), path_.c_str());
      tiled_.reset();
      return false;
    }
  }
  state_ = kResourceReady;
  return true;
}

bool GuiResource::HasData() const {
  return kind_ == kResourceColor || material_ || tiled_ || font_;
}

float GuiResource::Width() const {
  if (!material_ || !IsImageKind(kind_)) return 0;
  // Uses the stored size of the whole image, not the texture's: 512 pixels with a part width of
  // 0.25 gives 128.
  if (subImage_) return originalSize_[0] * sub_[2];
  const DeviceTexture* texture = material_->textures[0];
  return texture ? float(texture->width) : 0.0f;
}

// A font's height follows its current vertical scale, so the result changes while a drawing
// routine has that scale altered.
float GuiResource::Height() const {
  if (kind_ == kResourceFont)
    return font_ ? font_->Data().lineHeight * font_->scaleY * GlobalFontScale() : 0.0f;
  if (!material_ || !IsImageKind(kind_)) return 0;
  if (subImage_) return originalSize_[1] * sub_[3];
  const DeviceTexture* texture = material_->textures[0];
  return texture ? float(texture->height) : 0.0f;
}

// The time must come from the same clock that StartPulse was given, since only the difference
// counts.
int GuiResource::PulseAlpha(float now) const { return pulseOn_ ? PulseAlphaAt(now - pulseStart_) : 0; }

void GuiResource::SetSubRect(float u, float v, float width, float height) {
  sub_[0] = Finite(u);
  sub_[1] = Finite(v);
  sub_[2] = Finite(width);
  sub_[3] = Finite(height);
}

void GuiResource::SetOriginalSize(float width, float height) {
  originalSize_[0] = Finite(width);
  originalSize_[1] = Finite(height);
}

}  // namespace vv
