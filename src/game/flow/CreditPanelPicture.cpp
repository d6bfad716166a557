/*
 * Keeps one texture in a material shared by the whole program, so Load, Free and Get act on the
 * same picture.
 */
#include "game/flow/CreditPanelPicture.h"

#include "core/File.h"
#include "render/DeviceTexture.h"
#include "render/Material.h"
#include "render/RenderDevice.h"

namespace vv {

namespace {

Material& Panel() {
  static Material material = [] {
    Material m;
    m.name = "music_panel";
    m.blendMode = 1;
    return m;
  }();
  return material;
}

}  // namespace

void CreditPanelPicture::Load(RenderDevice* device) {
  // The old texture goes first, so a repeated Load does not leak it.
  Free();
  if (device && FileExists(kFile, kOpenRead | kOpenBinary)) Panel().textures[0] = device->LoadTexture(nullptr, kFile, 0);
}

void CreditPanelPicture::Free() {
  if (DeviceTexture* texture = Panel().textures[0]) texture->Release();
  // Cleared so that a second Free releases nothing.
  Panel().textures[0] = nullptr;
}

const Material* CreditPanelPicture::Get() { return Panel().textures[0] ? &Panel() : nullptr; }

}  // namespace vv
