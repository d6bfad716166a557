#pragma once

// A bordered box of the HUD: nine materials for the corners, the edges and
// the background.

#include "render/Material.h"

namespace vv {

class WindowFrame {
 public:
  enum Piece {
    kUpLeft,
    kUp,
    kUpRight,
    kLeft,
    kRight,
    kDown,
    kDownLeft,
    kDownRight,
    kBackground,
    kPieceCount
  };
  static const char* const kPieceNames[kPieceCount];

  WindowFrame() = default;
  ~WindowFrame() { Free(); }
  WindowFrame(const WindowFrame&) = delete;
  WindowFrame& operator=(const WindowFrame&) = delete;

  // Each piece from "data/menu/<name>.tga" through the texture cache
  // (bucket 1): blended, alpha-tested, no depth writes.
  void Load();
  // Frees the materials; the textures stay in their cache bucket.
  void Free();

  Material* Get(Piece piece) const { return materials_[piece]; }

 private:
  Material* materials_[kPieceCount] = {};
};

}  // namespace vv
