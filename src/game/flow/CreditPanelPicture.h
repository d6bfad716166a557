#pragma once

// The music credit panel's picture ("data/menu/musicbar.tga"), made when a
// mode is built and freed when it is torn down; without a device or the
// file there is none and the panel draws a dark box instead.

namespace vv {

struct Material;
class RenderDevice;

class CreditPanelPicture {
 public:
  static constexpr const char* kFile = "data/menu/musicbar.tga";
  static void Load(RenderDevice* device);
  static void Free();
  // The panel's material, named "music_panel"; null without the picture.
  static const Material* Get();
};

}  // namespace vv
