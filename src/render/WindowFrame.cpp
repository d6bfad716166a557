/*
 * Loads and frees the nine materials of a bordered box, whose texture paths are built from a table
 * of piece names.
 */
#include "render/WindowFrame.h"

#include <string>

#include "render/TextureCache.h"

namespace vv {

// Same order as Piece: Load stores material i under name i, and Get looks it up by the enum.
const char* const WindowFrame::kPieceNames[kPieceCount] = {
    "border_upleft", "border_up",       "border_upright",   "border_left",      "border_right",
    "border_down",   "border_downleft", "border_downright", "window_background"};

void WindowFrame::Load() {
  // Load may be called again; without this the earlier materials would leak.
  Free();
  for (int i = 0; i < kPieceCount; ++i) {
    auto* m = new Material();
    const std::string path = std::string("data/menu/") + kPieceNames[i] + ".tga";
    m->name = kPieceNames[i];
    m->textures[0] = TextureCache::Instance()->GetTexture(path.c_str(), 1, 38);
    m->blendMode = 1;
    m->flags = kMaterialAlphaTest | kMaterialNoDepthWrite;
    for (int k = 0; k < 4; ++k) m->color3[k] = m->color4[k] = 0;
    materials_[i] = m;
  }
}

void WindowFrame::Free() {
  for (Material*& m : materials_) {
    delete m;
    m = nullptr;
  }
}

}  // namespace vv
