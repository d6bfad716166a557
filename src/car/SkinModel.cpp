/*
 * Loads each driver mesh once, shares it by reference count and builds a separate drawable node
 * for each driver. Get searches the shared list before loading; Load has the file's materials made
 * through MaterialCallback, then picks the level that CreateInstance copies. Each Get needs its
 * own Release.
 */
#include "car/SkinModel.h"

#include <strings.h>

#include <cstring>

#include "core/FatalError.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"

namespace vv {

namespace {

constexpr int kDriverTextureBucket = 2;

std::vector<SkinModel*>& Models() {
  static std::vector<SkinModel*> models;
  return models;
}

}  // namespace

SkinModel* SkinModel::Get(const char* path, const char* textureFolder) {
  // The texture folder matters only to the request that loads the file; a hit ignores it.
  for (SkinModel* m : Models())
    if (strcasecmp(m->name.c_str(), path) == 0) return ++m->refCount, m;
  auto model = std::make_unique<SkinModel>();
  model->Load(path, textureFolder);
  Models().push_back(model.get());
  return model.release();
}

void SkinModel::Release(SkinModel* model) {
  auto& models = Models();
  for (auto it = models.begin(); it != models.end(); ++it) {
    // The pointer is looked up in the list before it is used, so one that is not listed is left
    // untouched.
    if (*it != model || !model) continue;
    if (--model->refCount <= 0) {
      models.erase(it);
      delete model;
    }
    return;
  }
}

size_t SkinModel::Count() { return Models().size(); }

Material* SkinModel::MaterialCallback(const MaterialRecord& record, void* user) {
  return static_cast<SkinModel*>(user)->AddMaterial(record);
}

Material* SkinModel::AddMaterial(const MaterialRecord& record) {
  auto m = std::make_unique<Material>();
  m->name = record.name;
  m->flags = record.flags;
  m->blendMode = record.blendMode;
  std::memcpy(m->color1, record.colors[0], sizeof(m->color1));
  std::memcpy(m->color2, record.colors[1], sizeof(m->color2));
  std::memcpy(m->color3, record.colors[2], sizeof(m->color3));
  std::memcpy(m->color4, record.colors[3], sizeof(m->color4));
  if (Renderer* renderer = CurrentRenderer()) SetMaterialShader(*m, *renderer, int(record.shader));
  // The vector holds pointers, so the address returned stays good when later materials make it
  // grow.
  materials.push_back(std::move(m));
  return materials.back().get();
}

void SkinModel::Load(const char* path, const char* textureFolder) {
  name = path;
  TextureCache::SetSearchPath(textureFolder);
  // Both must be set before the file is loaded, since the callback finds this object through
  // userData.
  model.materialCallback = &SkinModel::MaterialCallback;
  model.userData = this;
  model.Load(path);
  // The instance copies the first surface of this level.
  MeshLod* level = model.objectCount > 0 && model.objects[0].lod.count > 0 ? model.objects[0].lod.entries[0].level
                                                                           : nullptr;
  if (!level || level->surfaces.empty() || !level->surfaces[0] || !level->surfaces[0]->material)
    FatalError("SkinModelCache: NO SKIN MODEL FOUND!");
  skinLevel = level;
  // Fixed bounds replace the loaded ones here, and CreateInstance copies them into each driver's
  // level and node.
  level->boundsMin = {-1.5f, -1.0f, -1.5f};
  level->boundsMax = {1.5f, 1.5f, 1.5f};
  level->centre = {};
  level->radius = 2.0f;
}

// The result points into itself: node to level, level to surface, surface to material. It
// therefore has to stay at its heap address, and a plain copy or move would still point at the old
// one.
std::unique_ptr<SkinInstance> SkinModel::CreateInstance(const char* textureFolder, const char* textureName) const {
  TextureCache::SetSearchPath(textureFolder);
  auto skin = std::make_unique<SkinInstance>();
  const SurfaceRecord& first = *skinLevel->surfaces[0];
  skin->material.CopyFrom(*first.material);
  // Without a texture cache the texture copied with the material stays.
  if (TextureCache* cache = TextureCache::Instance())
    skin->material.textures[0] = cache->GetTexture(textureName, kDriverTextureBucket, 0);
  skin->surface.CopyFrom(first);
  // Set after CopyFrom, so that the surface draws with the driver's own material and not the
  // shared one.
  skin->surface.material = &skin->material;
  MeshLod& level = skin->level;
  level.word = 1;
  level.surfaces = {&skin->surface};
  level.boundsMin = skinLevel->boundsMin;
  level.boundsMax = skinLevel->boundsMax;
  level.centre = skinLevel->centre;
  level.radius = skinLevel->radius;
  MeshNode& node = skin->node;
  node.lod.entries[0].level = &level;
  node.lod.count = 1;
  node.lod.forced = 0;
  node.boundsMin = level.boundsMin;
  node.boundsMax = level.boundsMax;
  node.centre = level.centre;
  node.radius = level.radius;
  return skin;
}

}  // namespace vv
