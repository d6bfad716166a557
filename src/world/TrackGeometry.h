#pragma once

// The drawable world of a track stage, built once at load from the stage's
// geometry file: materials, device buffers, surfaces, the static batches of
// the bounding-volume tree's leaves, the distance-faded objects, models and
// their levels of detail, collision boxes, object types and the placed
// object instances. Nothing changes after the load but the instances'
// lighting and the objects made from them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "render/Material.h"
#include "render/RenderQueue.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"
#include "world/TrackBatch.h"
#include "world/TrackGeometryFile.h"

namespace vv {

class Renderer;
class TextureCache;
class DeviceTexture;
class VertexBuffer;
class IndexBuffer;
class TrackLoadingProgress;
class BoundingVolumeTree;
class DynamicObjectManager;

// The texture cache's bucket of the track's textures.
inline constexpr int kTrackTextureBucket = 1;

// Stage-variant masks of nodes and instances.
enum : uint32_t {
  kVariantA = 0x2000,
  kVariantB = 0x4000,
  kVariantC = 0x8000,
};
// The mask a stage folder selects: the character before its final '/'.
uint32_t StageVariantMask(const std::string& stagePath);

// Bits of a track surface's sort key besides its bucket.
inline constexpr uint32_t kTrackSurfaceKeyBits = 0x0C00;
// A collision box that does not hold its object's pivot.
inline constexpr uint32_t kObjectBoxOffPivot = 0x8000;
// The smallest half extent of a collision box.
inline constexpr float kObjectBoxMinHalf = 0.025f;

struct ObjectBox {
  uint32_t flags = 0;
  uint32_t reserved = 0;
  Vector3 offset, halfExtents;
};

struct ObjectType {
  const LodSet* lodSets[2] = {nullptr, nullptr};
  const ObjectBox* boxes[2] = {nullptr, nullptr};
  int partCount = 0;  // 0: disabled
  float size = 0.0f;
};

// An instance record of the file: its drawable (placed, lighting 1, when
// its type is enabled and its variant mask holds the stage's) and what
// the object manager makes its dynamic object from.
struct PlacedInstance {
  InstanceItem item;
  const ObjectType* type = nullptr;
  std::string name, script;
  int32_t bodyGroup = -1;
};

// Fixes a collision box read from the file: half extents at least 0.025;
// an axis whose half extent does not reach 1.1 times the offset is widened
// when the pivot lies just outside, else the box is flagged as not holding
// the pivot.
void FixObjectBox(ObjectBox& box);
// The box of an old-layout object from its level-0 model.
void MakeBoxFromModel(const MeshLod& model, ObjectBox& box);
// The radius the scene grid gives an object of the type.
float ObjectTypeSize(const ObjectType& type);

class DynamicObject;

// The object-created hook: called with the instance name for every dynamic
// object a geometry load makes from an instance record (the stunt rules
// find their props by it). One program-wide hook; null for none.
using ObjectCreatedHook = void (*)(const std::string& name, DynamicObject& object, void* user);
void SetObjectCreatedHook(ObjectCreatedHook hook, void* user);
inline ObjectCreatedHook objectCreatedHook = nullptr;
inline void* objectCreatedHookUser = nullptr;

class TrackGeometry {
 public:
  using MaterialHook = Material* (*)(const GeometryMaterialRecord& record, void* user);

  TrackGeometry();
  ~TrackGeometry();
  TrackGeometry(const TrackGeometry&) = delete;
  TrackGeometry& operator=(const TrackGeometry&) = delete;

  // The distances at which placed objects' levels of detail end, entries 1
  // to 4 of "FadeInDynamicRanges" in the lods file (a required data
  // script). An entry that is missing reads 0; one that is no number or
  // negative is reported with the file and reads 0 too.
  static void ReadFadeInRanges(const char* path, float ranges[4]);

  // Reads "<stage>geometry/track_geom.w32" with the weather's vertex
  // colours and "data/settings/lods.ini", runs the object script, and
  // builds everything on the current renderer (none: the vertex and index
  // data stay in memory). With `objects`, each placed instance becomes a
  // dynamic object made from the script and the nodes are handed to it.
  // The bonus tables are reset first and take the script's factors and
  // prices last. A missing or damaged file is fatal naming it. Spends
  // `share` of the loading bar.
  void Load(const char* objectScript, int weather, int textureBucket, BoundingVolumeTree* tree,
            TrackLoadingProgress* progress, float share, DynamicObjectManager* objects = nullptr);

  // Builds from parsed records, attaching the batches and fade objects to
  // the leaves of `tree` (when given). False with the reason for what the
  // reader cannot see: a colour reference the table does not hold, a leaf
  // the tree does not have or that holds a drawable already.
  bool Build(TrackGeometryFile& file, const std::vector<uint32_t>* colours, const float fadeInRanges[4], int weather,
             int textureBucket, Renderer* renderer, BoundingVolumeTree* tree, std::string& error);

  // The three folders (each ending in '/') and the material hook.
  std::string gfxSetPath, trackPath, stagePath;
  MaterialHook materialHook = nullptr;
  void* materialHookUser = nullptr;
  // The track's environment cube maps (none until the environment loads).
  DeviceTexture* environmentMaps[2] = {nullptr, nullptr};

  int32_t version = 0;
  Matrix4 transform;
  std::vector<Material*> materials;
  struct Stream {
    int32_t kind = 0;
    uint32_t count = 0, stride = 0, vertexFormat = 0;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    // Memory streams, and without a device the vertex and index data.
    std::vector<uint8_t> memory;
  };
  std::vector<Stream> streams;
  std::unique_ptr<SurfaceRecord[]> surfaces;
  size_t surfaceCount = 0;
  std::unique_ptr<TrackBatch[]> batches;
  // The leaf of each batch.
  std::vector<int32_t> batchLeaves;
  size_t batchCount = 0;
  std::unique_ptr<FadedBatch[]> fadeObjects;
  size_t fadeObjectCount = 0;
  std::vector<uint32_t> fadeColours;
  std::vector<SpriteRecord> farRecords;
  // Per fade kind: the far material and the three surfaces' materials.
  Material* fadeMaterials[2][4] = {};
  std::unique_ptr<MeshLod[]> models;
  size_t modelCount = 0;
  std::vector<LodSet> lodSets;
  std::vector<ObjectBox> boxes;
  std::vector<ObjectType> types;
  std::unique_ptr<PlacedInstance[]> instances;
  size_t instanceCount = 0;
  int32_t bodyGroupCount = 0;
  // Nodes of this variant, kept for the load.
  std::vector<std::unique_ptr<SceneNode>> nodes;
  uint32_t variantMask = kVariantA;

 private:
  void BuildMaterials(const TrackGeometryFile& file, int weather, int bucket, Renderer* renderer);
  bool BuildStreams(TrackGeometryFile& file, const std::vector<uint32_t>* colours, Renderer* renderer,
                    std::string& error);
  void BuildSurfaces(const TrackGeometryFile& file);
  bool BuildFadeObjects(const TrackGeometryFile& file, const std::vector<uint32_t>* colours, std::string& error);
  bool Attach(const TrackGeometryFile& file, BoundingVolumeTree& tree, std::string& error);
  PlacedInstance& Place(size_t i, const GeometryInstanceRecord& in, const ObjectType* type);
  void BuildModels(const TrackGeometryFile& file);
  void BuildNodes(const TrackGeometryFile& file);
  void FillLodSet(LodSet& set, const std::vector<int32_t>& levels, const float fadeInRanges[4]);
  void BuildObjects(const TrackGeometryFile& file, const float fadeInRanges[4]);
  void BuildObjectsOld(const TrackGeometryFile& file, const float fadeInRanges[4]);
  DeviceTexture* Texture(const std::string& name, int bucket);
  void Release();

  std::vector<std::unique_ptr<Material>> ownedMaterials_;
  // The loading bar while Load builds (none for a bare Build).
  TrackLoadingProgress* progress_ = nullptr;
  float share_ = 0.0f;
  TextureCache* cache_ = nullptr;
};

}  // namespace vv
