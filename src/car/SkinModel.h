#pragma once

// The driver meshes (".qgm" files with a skinned first mesh), loaded once
// per file name (any letter case) and shared by every car, and the mesh
// node each driver draws with: a copy of the skin's first surface with its
// own material and the driver's texture. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "render/Material.h"
#include "render/ModelFile.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"

namespace vv {

// One driver's mesh node with the level, surface and material it alone
// uses; the node's bones are set by its owner.
struct SkinInstance {
  Material material;
  SurfaceRecord surface;
  MeshLod level;
  MeshNode node;
};

class SkinModel {
 public:
  SkinModel() = default;
  virtual ~SkinModel() = default;
  SkinModel(const SkinModel&) = delete;
  SkinModel& operator=(const SkinModel&) = delete;

  // The model of the file, loaded on the first request with its textures
  // looked up in `textureFolder`; each call is one more holder. A missing
  // file is the file layer's fatal error, a model without a skin mesh
  // "SkinModelCache: NO SKIN MODEL FOUND!".
  static SkinModel* Get(const char* path, const char* textureFolder);
  // One holder less; the last frees the model. Null is ignored.
  static void Release(SkinModel* model);
  static size_t Count();

  void Load(const char* path, const char* textureFolder);
  // The mesh node of one driver, textured with `textureName` from
  // `textureFolder` (the texture cache's bucket 2).
  std::unique_ptr<SkinInstance> CreateInstance(const char* textureFolder, const char* textureName) const;

  int refCount = 1;
  std::string name;
  // The first level of the model's first mesh, its bounds those of a
  // seated or flying driver.
  MeshLod* skinLevel = nullptr;
  std::vector<std::unique_ptr<Material>> materials;
  ModelFile model;

 private:
  static Material* MaterialCallback(const MaterialRecord& record, void* user);
  Material* AddMaterial(const MaterialRecord& record);
};

}  // namespace vv
