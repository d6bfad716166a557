#pragma once

// One loading screen: what is drawn over the full-screen background while
// the game loads. The bar's texture scrolls once every 1,024 ms; the
// loading progress sets the bar's value and draws the layout.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/Material.h"

namespace vv {

class DeviceTexture;
class Renderer;
class ScriptState;

// One entry of a layout's items, on the 640 x 480 virtual screen.
struct LoadingScreenItem {
  enum Type { kText = 0, kImage = 1, kBox = 2 };
  int type = kBox;
  float x = 0, y = 0, width = 0, height = 0;
  int colorId = 0;
  float alpha = 1.0f;  // 0..1
  int phrase = 0;
  bool centred = false;
  float shiftPerLine = 0;
  std::string file;  // image items: the picture; text items: the font
  float texCoords[4] = {0, 0, 1, 1};
  Material material;
};

class LoadingScreenLayout {
 public:
  LoadingScreenLayout() = default;
  virtual ~LoadingScreenLayout();
  LoadingScreenLayout(const LoadingScreenLayout&) = delete;
  LoadingScreenLayout& operator=(const LoadingScreenLayout&) = delete;

  // Texture loads of the layout's pictures (flags 4); ReleaseTextures drops
  // them again. Loading twice releases the first set.
  void LoadTextures(Renderer& renderer);
  void ReleaseTextures();
  // Draws the layout; ms is the time since the loading began.
  void Draw(Renderer& renderer, int ms);

  void SetBarValue(float value) { barValue_ = value; }
  float BarValue() const { return barValue_; }
  const std::string& Background() const { return background_; }
  bool ShowsBar() const { return showsBar_; }

  bool ShowsAnimation() const { return showsAnimation_; }
  int CurrentFrame() const { return currentFrame_; }
  const std::vector<LoadingScreenItem>& Items() const { return items_; }

  // The bar: its texture file and its full extent in virtual units.
  void SetBar(std::string image, float x, float y, float width, float height);
  void SetBackground(std::string file) { background_ = std::move(file); }

  // Reads the layout from the globals a layout file set in `state`.
  void Read(ScriptState& state);
  // The overlay palette the items' colour ids index (none: white).
  void SetPalette(const uint32_t* palette, int count) {
    palette_ = palette;
    paletteCount_ = count;
  }

 private:
  void DrawBar(Renderer& renderer, int ms);
  void DrawAnimation(Renderer& renderer, int ms);
  void DrawItems(Renderer& renderer);
  void DrawTextItem(const LoadingScreenItem& item, uint32_t color);

  std::vector<LoadingScreenItem> items_;
  bool showsAnimation_ = false;
  std::vector<std::string> frameFiles_;
  std::vector<Material> frameMaterials_;
  float animX_ = 0, animY_ = 0, animWidth_ = 0, animHeight_ = 0;
  float frameTime_ = 0;
  int currentFrame_ = 0;
  int elapsed_ = 0;
  int lastMs_ = 0;
  float scrollSpeed_ = 0;  // read and kept; the bar always scrolls once a second or so
  const uint32_t* palette_ = nullptr;
  int paletteCount_ = 0;

  std::string background_;
  bool showsBar_ = false;
  std::string barImage_;
  Material barMaterial_;
  float barX_ = 0, barY_ = 0, barWidth_ = 0, barHeight_ = 0;
  float barValue_ = 0;
};

}  // namespace vv
