/*
 * Turns a picture into a grid of device textures and draws them as quads stretched over the
 * screen. Cut makes the blocks in main memory, BeginFill takes them over and decides whether the
 * held textures can be used again, and FillRows uploads rows, making missing textures as it goes.
 * Load and LoadFromDesc run all three in one call. While fill_ exists, its tile and row mark where
 * the next FillRows resumes; tiles_ owns one texture reference per entry until Free.
 */
#include "render/TiledImage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "render/DeviceTexture.h"
#include "render/RenderDevice.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"

namespace vv {

bool TiledImage::Load(RenderDevice& device, const char* path, bool full) {
  Free();
  Image image;
  if (!LoadTga(path, &image)) return false;
  // Flags 6 are kTexReduceNever and kTexSingleLevel; 38 adds kTexCompressionAnyway, while the 14
  // of LoadFromDesc adds kTexWide.
  return Build(device, image, full ? 38 : 6);
}

bool TiledImage::LoadFromDesc(RenderDevice& device, const uint8_t* data, size_t size) {
  Free();
  TiledImagePixels pixels;
  if (!pixels.Decode(data, size, TiledImageLayout::Of(device))) return false;
  return BeginFill(device, std::move(pixels), 14) && FillRows(std::numeric_limits<int>::max());
}

TiledImageLayout TiledImageLayout::Of(RenderDevice& device) {
  TiledImageLayout layout;
  layout.screenWidth = device.BackBufferWidth();
  layout.screenHeight = device.BackBufferHeight();
  layout.caps = device.Caps();
  layout.quality = device.Quality();
  return layout;
}

bool TiledImagePixels::Decode(const uint8_t* data, size_t size, const TiledImageLayout& layout) {
  blocks.clear();
  Image image;
  if (LoadTgaFromMemory(data, size, &image) != TgaResult::kOk) return false;
  return Cut(image, layout);
}

bool TiledImagePixels::Cut(Image& image, const TiledImageLayout& layout) {
  blocks.clear();
  if (image.width == 0 || image.height == 0) return false;
  if (image.format != kFormatX8R8G8B8) image.ConvertTo(kFormatX8R8G8B8);
  screenWidth = layout.screenWidth;
  screenHeight = layout.screenHeight;
  // Each side is limited on its own, so the proportions may change: 2048 x 600 for a 1024 x 768
  // screen becomes 1024 x 600. Place later stretches the result over the screen.
  image.Resize(std::min<uint32_t>(uint32_t(screenWidth), image.width),
               std::min<uint32_t>(uint32_t(screenHeight), image.height));
  imageWidth = int(image.width);
  imageHeight = int(image.height);
  int tileW = imageWidth, tileH = imageHeight;
  AdjustTextureSize(layout.caps, layout.quality, &tileW, &tileH, 0, kTexReduceNever);
  if (layout.stripRows > 0) tileH = std::min(tileH, layout.stripRows);
  // Rounded up, so a partial tile covers the rest: 1000 columns in tiles of 512 make 1511 / 512 =
  // 2, the second 488 wide.
  const int columns = (imageWidth + tileW - 1) / tileW, rows = (imageHeight + tileH - 1) / tileH;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      Block block;
      block.left = column * tileW;
      block.top = row * tileH;
      block.width = std::min(tileW, imageWidth - block.left);
      block.height = std::min(tileH, imageHeight - block.top);
      int texW = block.width, texH = block.height;
      // Edge blocks can be smaller than a tile, so the texture size is worked out again; the
      // block's own width and height stay unpadded for Place.
      AdjustTextureSize(layout.caps, layout.quality, &texW, &texH, 0, kTexReduceNever);
      block.pixels.Create(uint32_t(texW), uint32_t(texH), image.format);
      Image::CopyRect(image, uint32_t(block.height), block.pixels, 0, 0, uint32_t(block.left), uint32_t(block.top),
                      uint32_t(block.width));
      blocks.push_back(std::move(block));
    }
  return true;
}

bool TiledImage::Build(RenderDevice& device, Image& image, uint32_t textureFlags) {
  TiledImagePixels pixels;
  return pixels.Cut(image, TiledImageLayout::Of(device)) && BeginFill(device, std::move(pixels), textureFlags) &&
         FillRows(std::numeric_limits<int>::max());
}

bool TiledImage::BeginFill(RenderDevice& device, TiledImagePixels pixels, uint32_t textureFlags) {
  // Textures of the same sizes take the new pixels: making a texture costs
  // more than filling one.
  bool reuse = tiles_.size() == pixels.blocks.size();
  for (size_t i = 0; reuse && i < tiles_.size(); ++i) {
    const DeviceTexture* texture = tiles_[i].texture;
    const Image& block = pixels.blocks[i].pixels;
    reuse = texture->width == int(block.width) && texture->height == int(block.height) && texture->flags == textureFlags;
  }
  if (!reuse) Free();
  fill_.reset();
  if (pixels.blocks.empty()) return false;
  // Equal texture sizes do not mean equal positions, so reused tiles are placed anew. Until
  // FillRows reaches them they keep their old pixels. This must come before pixels is moved away.
  for (size_t i = 0; i < tiles_.size(); ++i) Place(&tiles_[i], pixels, pixels.blocks[i]);
  fill_ = std::make_unique<Fill>();
  fill_->pixels = std::move(pixels);
  // Used until the last row is filled, so the device must outlive the fill.
  fill_->device = &device;
  fill_->flags = textureFlags;
  return true;
}

void TiledImage::Place(TiledImageTile* tile, const TiledImagePixels& pixels, const TiledImagePixels::Block& block) {
  // A picture 512 wide on a screen of 1024 gives scaleX 2, so a block at 256 that is 256 wide
  // spans 512 to 1024. A tile's right edge and its neighbour's left edge come from the same
  // product, so no gap opens between them.
  const float scaleX = float(pixels.screenWidth) / float(pixels.imageWidth);
  const float scaleY = float(pixels.screenHeight) / float(pixels.imageHeight);
  const int texW = int(block.pixels.width), texH = int(block.pixels.height);
  tile->x0 = float(block.left) * scaleX;
  tile->x1 = float(block.left + block.width) * scaleX;
  tile->y0 = float(block.top) * scaleY;
  tile->y1 = float(block.top + block.height) * scaleY;
  // Half a texel in: with pixel centres on whole coordinates, each pixel
  // of an unscaled tile samples its texel's centre.
  tile->u0 = 0.5f / float(texW);
  tile->u1 = (float(block.width) + 0.5f) / float(texW);
  tile->v0 = 0.5f / float(texH);
  tile->v1 = (float(block.height) + 0.5f) / float(texH);
}

bool TiledImage::MakeTile(const TiledImagePixels::Block& block) {
  const Fill& fill = *fill_;
  TiledImageTile tile;
  // Made empty; FillRows gives it its pixels.
  tile.texture = fill.device->CreateTexture2(nullptr, int(block.pixels.width), int(block.pixels.height), 1, 0,
                                             block.pixels.format, kPoolManaged, fill.flags);
  if (!tile.texture) return false;
  tile.material.textures[0] = tile.texture;
  tile.material.flags = kMaterialNoDepthWrite | kMaterialClampU0 | kMaterialClampV0;
  // A stretched tile's last pixels, half a texel past the edge, clamp
  // instead of wrapping (also when drawn without a shader).
  tile.texture->SetAddressClamp(true, true);
  Place(&tile, fill.pixels, block);
  tiles_.push_back(tile);
  return true;
}

// Spends the row budget across tiles: with 100 rows and tiles 64 high, the first takes 64, the
// second 36, and the next call goes on at row 36. False means that rows remain or that the fill
// failed; Filling() is true only when rows remain.
bool TiledImage::FillRows(int rows) {
  if (!fill_) return true;
  Fill& fill = *fill_;
  const std::vector<TiledImagePixels::Block>& blocks = fill.pixels.blocks;
  while (rows > 0 && fill.tile < blocks.size()) {
    // A tile's texture is made as its first rows come.
    if (fill.tile >= tiles_.size() && !MakeTile(blocks[fill.tile])) {
      // Free destroys fill_, and with it what fill and blocks refer to, so neither may be used
      // after this.
      Free();
      return false;
    }
    const Image& block = blocks[fill.tile].pixels;
    DeviceTexture* texture = tiles_[fill.tile].texture;
    const int height = int(block.height);
    // Compressed blocks are encoded for a whole level only.
    const int band = IsCompressedFormat(texture->format) ? height - fill.row : std::min(rows, height - fill.row);
    const Rect rect{0, fill.row, int(block.width), fill.row + band};
    if (!texture->FillLevel(0, 0, &rect, block.pixels.data(), block.format, int(block.pitch), rect)) {
      Free();
      return false;
    }
    // A compressed tile can push this below zero, which ends the loop.
    rows -= band;
    fill.row += band;
    if (fill.row >= height) {
      ++fill.tile;
      fill.row = 0;
    }
  }
  if (fill.tile < blocks.size()) return false;
  fill_.reset();
  return true;
}

void TiledImage::Free() {
  fill_.reset();
  for (TiledImageTile& tile : tiles_)
    if (tile.texture) tile.texture->Release();
  tiles_.clear();
}

void TiledImage::Draw(RenderDevice& device, float alpha) {
  // The same byte goes into alpha and colour, so 0.5 gives 128 and 0x80808080. The clamp keeps an
  // alpha outside 0 to 1 from spilling into neighbouring bytes.
  const uint32_t a = uint32_t(std::clamp(std::lround(alpha * 255.0f), 0L, 255L));
  DrawTiles(device, a * 0x01010101u, false);
}

void TiledImage::DrawColored(RenderDevice& device, uint32_t color) { DrawTiles(device, color, (color >> 24) < 255); }

void TiledImage::DrawTiles(RenderDevice& device, uint32_t color, bool blend) {
  device.Begin2D();
  for (TiledImageTile& tile : tiles_) {
    // Set at every draw because Draw and DrawColored share these materials; DrawColored asks for
    // blending only when its alpha is below 255.
    tile.material.blendMode = blend ? 1 : 0;
    device.Set2DMaterial(&tile.material);
    const Vertex2D quad[4] = {{tile.x0, tile.y0, 1, color, tile.u0, tile.v0},
                              {tile.x1, tile.y0, 1, color, tile.u1, tile.v0},
                              {tile.x1, tile.y1, 1, color, tile.u1, tile.v1},
                              {tile.x0, tile.y1, 1, color, tile.u0, tile.v1}};
    device.AddQuad(quad);
  }
  device.Flush2D();
  device.End2D();
}

}  // namespace vv
