#include "render/TiledImage.h"

#include <algorithm>
#include <cmath>

#include "render/Image.h"
#include "render/RenderDevice.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"

namespace vv {

bool TiledImage::Load(RenderDevice& device, const char* path, bool full) {
  Free();
  Image image;
  if (!LoadTga(path, &image)) return false;
  return Build(device, image, full ? 38 : 6);
}

bool TiledImage::LoadFromDesc(RenderDevice& device, const uint8_t* data, size_t size) {
  Free();
  Image image;
  if (LoadTgaFromMemory(data, size, &image) != TgaResult::kOk) return false;
  return Build(device, image, 14);
}

bool TiledImage::Build(RenderDevice& device, Image& image, uint32_t textureFlags) {
  if (image.width == 0 || image.height == 0) return false;
  if (image.format != kFormatX8R8G8B8) image.ConvertTo(kFormatX8R8G8B8);
  const int screenW = device.BackBufferWidth(), screenH = device.BackBufferHeight();
  image.Resize(std::min<uint32_t>(uint32_t(screenW), image.width), std::min<uint32_t>(uint32_t(screenH), image.height));
  int tileW = int(image.width), tileH = int(image.height);
  device.AdjustTextureSize(&tileW, &tileH, 0, kTexReduceNever);
  const int columns = (int(image.width) + tileW - 1) / tileW, rows = (int(image.height) + tileH - 1) / tileH;
  const float scaleX = float(screenW) / float(image.width), scaleY = float(screenH) / float(image.height);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const int left = column * tileW, top = row * tileH;
      const int blockW = std::min(tileW, int(image.width) - left), blockH = std::min(tileH, int(image.height) - top);
      int texW = blockW, texH = blockH;
      device.AdjustTextureSize(&texW, &texH, 0, kTexReduceNever);
      Image block;
      block.Create(uint32_t(texW), uint32_t(texH), image.format);
      Image::CopyRect(image, uint32_t(blockH), block, 0, 0, uint32_t(left), uint32_t(top), uint32_t(blockW));
      TiledImageTile tile;
      tile.texture = device.CreateTextureFromImage(nullptr, block, textureFlags);
      if (!tile.texture) {
        Free();
        return false;
      }
      tile.material.textures[0] = tile.texture;
      tile.material.flags = kMaterialNoDepthWrite | kMaterialClampU0 | kMaterialClampV0;
      // A stretched tile's last pixels, half a texel past the edge, clamp
      // instead of wrapping (also when drawn without a shader).
      tile.texture->SetAddressClamp(true, true);
      tile.x0 = float(left) * scaleX;
      tile.x1 = float(left + blockW) * scaleX;
      tile.y0 = float(top) * scaleY;
      tile.y1 = float(top + blockH) * scaleY;
      // Half a texel in: with pixel centres on whole coordinates, each pixel
      // of an unscaled tile samples its texel's centre.
      tile.u0 = 0.5f / float(texW);
      tile.u1 = (float(blockW) + 0.5f) / float(texW);
      tile.v0 = 0.5f / float(texH);
      tile.v1 = (float(blockH) + 0.5f) / float(texH);
      tiles_.push_back(tile);
    }
  return true;
}

void TiledImage::Free() {
  for (TiledImageTile& tile : tiles_)
    if (tile.texture) tile.texture->Release();
  tiles_.clear();
}

void TiledImage::Draw(RenderDevice& device, float alpha) {
  const uint32_t a = uint32_t(std::clamp(std::lround(alpha * 255.0f), 0L, 255L));
  DrawTiles(device, a * 0x01010101u, false);
}

void TiledImage::DrawColored(RenderDevice& device, uint32_t color) { DrawTiles(device, color, (color >> 24) < 255); }

void TiledImage::DrawTiles(RenderDevice& device, uint32_t color, bool blend) {
  device.Begin2D();
  for (TiledImageTile& tile : tiles_) {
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
