#pragma once

// One loading screen: what is drawn over the full-screen background while
// the game loads. The bar's texture scrolls once every 1,024 ms; the
// loading progress sets the bar's value and draws the layout.

#include <string>

#include "render/Material.h"

namespace vv {

class DeviceTexture;
class Renderer;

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

  // The bar: its texture file and its full extent in virtual units.
  void SetBar(std::string image, float x, float y, float width, float height);
  void SetBackground(std::string file) { background_ = std::move(file); }

 private:
  void DrawBar(Renderer& renderer, int ms);

  std::string background_;
  bool showsBar_ = false;
  std::string barImage_;
  Material barMaterial_;
  float barX_ = 0, barY_ = 0, barWidth_ = 0, barHeight_ = 0;
  float barValue_ = 0;
};

}  // namespace vv
