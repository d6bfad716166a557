#pragma once

// A named picture, flat colour or font that windows draw, owned by the
// window manager and found by name. Images are loaded through the texture
// cache when the manager loads its resources; a colour is ready at once; a
// font comes from the font registry and is never loaded.

#include <cstdint>
#include <memory>
#include <string>

namespace vv {

class DeviceTexture;
class Font;
class TiledImage;
struct Material;

// Resource kinds (the script constants BITMAP ... SUBBITMAP).
enum GuiResourceKind : int {
  kResourceBitmap = 0,
  kResourceBitmapActive = 1,
  kResourceBitmapInactive = 2,
  kResourceBitmapLarge = 3,     // a full-screen picture in device-sized tiles
  kResourceColor = 4,
  kResourcePixelSized = 5,      // an image drawn at its own pixel size
  kResourceFont = 6,
  kResourceGivenTexture = 7,    // a texture given at creation; becomes kind 0
  kResourceSubBitmap = 8,       // part of an image; takes its stored kind once loaded
};

// Resource states.
enum : int {
  kResourceFromScript = 2,   // made by a script, not loaded yet
  kResourceReady = 3,        // loaded, or needing no load
  kResourceFontState = 5,
};

// The texture flags of a GUI image.
inline constexpr uint32_t kGuiTextureFlags = 38;
// The colour of the highlight pulse, under its alpha.
inline constexpr uint32_t kPulseColor = 0xE1AF00u;

class GuiResource {
 public:
  // A resource of the kind: a colour takes `color` and is ready; kind 7
  // keeps `texture` and becomes kind 0; kind 8 is a sub-image.
  GuiResource(const std::string& name, int kind, const std::string& path, int state = kResourceFromScript,
              uint32_t color = 0xFFFFFFFFu, DeviceTexture* texture = nullptr);
  // A font resource over a font it does not own.
  GuiResource(const std::string& name, Font* font);
  ~GuiResource();
  GuiResource(const GuiResource&) = delete;
  GuiResource& operator=(const GuiResource&) = delete;

  // Loads the image (nothing when ready): kinds 0, 1, 2, 5 and 8 a material
  // over the texture cache's texture in the resource's bucket, kind 3 the
  // tiled picture; then ready. *textureRequested is set when the texture
  // cache was asked. False, with the file named on standard error, when the
  // picture cannot be loaded or no texture cache exists.
  bool Load(bool* textureRequested);

  // Width and height in pixels (a font's height is its line height).
  float Width() const;
  float Height() const;
  bool HasData() const;

  // The pulse's alpha at `now` (GUI seconds); 0 when it is off.
  int PulseAlpha(float now) const;
  void StartPulse(float now) {
    pulseOn_ = true;
    pulseStart_ = now;
  }
  void StopPulse() { pulseOn_ = false; }
  bool PulseOn() const { return pulseOn_; }

  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  int Kind() const { return kind_; }
  int KindAfterLoad() const { return kindAfterLoad_; }
  void SetKindAfterLoad(int kind) { kindAfterLoad_ = kind; }
  void SetKind(int kind) { kind_ = kind; }
  int GetState() const { return state_; }
  bool OwnsData() const { return ownsData_; }
  bool IsSubImage() const { return subImage_; }
  uint32_t GroupId() const { return groupId_; }
  void SetGroupId(uint32_t id) { groupId_ = id; }
  int TextureBucket() const { return textureBucket_; }
  void SetTextureBucket(int bucket) { textureBucket_ = bucket; }
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t color) { color_ = color; }
  // The part of the texture a sub-image shows (texture coordinates) and the
  // whole image's size in pixels.
  void SetSubRect(float u, float v, float width, float height);
  const float* SubRect() const { return sub_; }
  void SetOriginalSize(float width, float height);
  Material* GetMaterial() const { return material_.get(); }
  TiledImage* GetTiledImage() const { return tiled_.get(); }
  Font* GetFont() const { return font_; }

 private:
  friend class WindowManager;  // keeps the index links

  int state_;
  int bucket_ = -1;
  GuiResource* nextInBucket_ = nullptr;
  std::unique_ptr<Material> material_;
  std::unique_ptr<TiledImage> tiled_;
  Font* font_ = nullptr;
  DeviceTexture* givenTexture_ = nullptr;
  std::string name_;
  std::string path_;
  bool ownsData_ = true;
  bool subImage_ = false;
  uint32_t groupId_ = 0;
  int textureBucket_ = 0;
  float sub_[4] = {0, 0, 0, 0};
  float originalSize_[2] = {0, 0};
  uint32_t color_ = 0xFFFFFFFFu;
  int kind_;
  int kindAfterLoad_ = kResourceBitmap;
  bool pulseOn_ = false;
  float pulseStart_ = 0;
};

}  // namespace vv
