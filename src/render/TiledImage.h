#pragma once

// A full-screen picture (legal notice, menu backgrounds, loading screens): a
// TGA image scaled down to at most the back buffer and cut into textures no
// larger than the device allows, drawn as one quad per tile over the whole
// screen.
//
// A load has two halves. The pixels (decoded, converted, scaled and cut into
// the tiles' blocks) need no device and may be prepared on another thread
// from the device's layout taken beforehand; the textures are then made and
// filled on the render thread, at once or a band of rows at a time, so that
// a large picture never stalls one frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/Image.h"
#include "render/Material.h"
#include "render/TextureChoice.h"

namespace vv {

class DeviceTexture;
class RenderDevice;

struct TiledImageTile {
  DeviceTexture* texture = nullptr;
  // The tile's material: texture 0 the tile's, no depth writes, texture
  // addressing bits 0x4, 0x8.
  Material material;
  // Screen rectangle in device pixels, texture rectangle in 0..1.
  float y0 = 0, x0 = 0, y1 = 0, x1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// What the tiles depend on of the device: its back buffer and its texture
// limits, copied so that another thread can cut a picture for it.
struct TiledImageLayout {
  int screenWidth = 0, screenHeight = 0;
  TextureCaps caps;
  int quality = 0;
  // Tiles of at most this many rows (0: as tall as the device allows), so
  // that each tile's texture is made and filled within one frame.
  int stripRows = 0;
  static TiledImageLayout Of(RenderDevice& device);
};

// A picture ready for its textures: one block per tile, each already the
// texture's size (the block's pixels at its top left, zeros beyond).
struct TiledImagePixels {
  struct Block {
    Image pixels;
    int left = 0, top = 0, width = 0, height = 0;
  };
  int imageWidth = 0, imageHeight = 0;
  int screenWidth = 0, screenHeight = 0;
  std::vector<Block> blocks;

  // From a TGA file in memory; false when it does not decode. Needs no
  // device: safe on any thread.
  bool Decode(const uint8_t* data, size_t size, const TiledImageLayout& layout);
  // From a decoded image (changed on the way).
  bool Cut(Image& image, const TiledImageLayout& layout);
};

class TiledImage {
 public:
  TiledImage() = default;
  ~TiledImage() { Free(); }
  TiledImage(const TiledImage&) = delete;
  TiledImage& operator=(const TiledImage&) = delete;

  // Reads the TGA file through the file layer and builds the tiles (texture
  // flags 6, or 38 with `full`). False when the image cannot be read.
  bool Load(RenderDevice& device, const char* path, bool full);
  // The same from a TGA file in memory (texture flags 14), releasing the
  // tiles held before.
  bool LoadFromDesc(RenderDevice& device, const uint8_t* data, size_t size);
  // Drops one reference of every tile texture and forgets the tiles.
  void Free();

  // Prepared pixels take the place of the tiles held: the tiles' textures
  // are made (with the texture flags) and filled by FillRows. Textures
  // already held of the same sizes are filled again instead. False for a
  // picture without tiles.
  bool BeginFill(RenderDevice& device, TiledImagePixels pixels, uint32_t textureFlags);
  // Fills up to `rows` more rows of the tiles, in order, making each tile's
  // texture as its first rows come; true once every tile is filled (and at
  // once when no fill runs). A tile the device keeps compressed is filled
  // whole. A texture that cannot be made or filled frees every tile.
  bool FillRows(int rows);
  bool Filling() const { return fill_ != nullptr; }

  // Every tile as a quad at depth 1 in the colour whose four bytes are
  // round(alpha x 255), or in the given ARGB colour.
  void Draw(RenderDevice& device, float alpha);
  void DrawColored(RenderDevice& device, uint32_t color);

  const std::vector<TiledImageTile>& Tiles() const { return tiles_; }

 private:
  bool Build(RenderDevice& device, Image& image, uint32_t textureFlags);
  bool MakeTile(const TiledImagePixels::Block& block);
  static void Place(TiledImageTile* tile, const TiledImagePixels& pixels, const TiledImagePixels::Block& block);
  void DrawTiles(RenderDevice& device, uint32_t color, bool blend);

  struct Fill {
    TiledImagePixels pixels;
    RenderDevice* device = nullptr;
    uint32_t flags = 0;
    size_t tile = 0;
    int row = 0;
  };

  std::vector<TiledImageTile> tiles_;
  std::unique_ptr<Fill> fill_;
};

}  // namespace vv
