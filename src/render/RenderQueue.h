#pragma once

// The render queue of a view: 20 fixed buckets of render items, filled by
// the scene's renderables and drawn bucket by bucket, each with a drawer
// that sorts its items (by depth, by state or both), groups them into runs
// of one material and hands the runs to the renderer's material passes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Matrix4.h"
#include "render/SceneNode.h"

namespace vv {

class Renderer;
struct Material;
struct SurfaceRecord;
class VertexBuffer;
class IndexBuffer;

enum : int {
  kBucketCount = 20,
  kBucketGround = 10,
  kBucketNear = 11,      // + batch kind
  kBucketSprites = 13,   // + batch kind
  kBucketFar = 15,       // + batch kind
  kBucketSkinned = 17,
  kBucketTransparent = 19,
};

struct RenderItem {
  // A SurfaceRecord, or in buckets 15 and 16 a SpriteRecord.
  const void* surface = nullptr;
  // The world matrix (null: identity); in bucket 17 the skinned node's
  // bones; in buckets 13 and 14 the FadedBatch that owns the sprites.
  const void* context = nullptr;
  float key = 0;   // depth along the view direction
  uint32_t word = 0;

  SurfaceRecord* Surface() const { return static_cast<SurfaceRecord*>(const_cast<void*>(surface)); }
};

// A bucket's storage is allocated once; an item offered to a full bucket is
// dropped.
class RenderBucket {
 public:
  static constexpr size_t kCapacity = 8192;
  RenderBucket() : storage_(new RenderItem[kCapacity]) {}
  void Append(const RenderItem& item) {
    if (count_ < kCapacity) storage_[count_++] = item;
  }
  void Rewind() { count_ = 0; }
  size_t Count() const { return count_; }
  RenderItem& operator[](size_t i) { return storage_[i]; }
  RenderItem* begin() { return storage_.get(); }
  RenderItem* end() { return storage_.get() + count_; }

 private:
  std::unique_ptr<RenderItem[]> storage_;
  size_t count_ = 0;
};

// An upright sprite: position, half sizes, texture rectangle in sixteenths
// (low 5 bits of each byte: u0, v0, u1, v1) and a colour (low 24 bits).
struct SpriteRecord {
  float position[3] = {0, 0, 0};
  float halfWidth = 0, halfHeight = 0;
  uint8_t texture[4] = {0, 0, 16, 16};
  uint32_t color = 0xFFFFFF;
};

// One of the world's far-drawable batches: near geometry and sprite
// clusters close to the camera, a single far sprite far away, cross-faded
// between the fade start and end of its kind.
class FadedBatch : public Renderable {
 public:
  void Submit(const CameraNode& camera, uint32_t ignored, RenderQueue& queue) override;

  uint32_t word = 12;
  int kind = 0;   // 0 or 1
  const SpriteRecord* farPart = nullptr;
  Matrix4 matrix;   // row 3 the position; rows 0-2 pre-scaled
  float scale[3] = {1, 1, 1};
  const SurfaceRecord* groundPart = nullptr;
  const SurfaceRecord* nearPart = nullptr;
  const SurfaceRecord* spritePart = nullptr;   // its raw data: SpriteRecords
  const uint32_t* spriteColors = nullptr;
};

// Distance limits of the far batches, per batch kind.
struct DetailTable {
  float farLimit[2];
  float fadeEnd[2];
  float fadeStart[2];
  float fadeRate[2];
};

// The materials a view hands to the drawers that take their own.
struct ViewMaterials {
  Material* batch = nullptr;     // the track's batch material, if any
  Material* sprite = nullptr;    // far and cluster sprites
  Material* replacement[4] = {nullptr, nullptr, nullptr, nullptr};   // sun-occlusion, by kind
};

class RenderQueue {
 public:
  explicit RenderQueue(Renderer& renderer);

  void Append(int bucket, const RenderItem& item) {
    if (bucket >= 0 && bucket < kBucketCount) buckets_[bucket].Append(item);
  }
  RenderBucket& Bucket(int index) { return buckets_[index]; }
  void Clear();
  // A bucket drawn as DrawBucketA draws it, with `between` run once before
  // the first surface that does not hide what lies behind it (or after the
  // last): what `between` draws behind the surfaces before it (at the far
  // depth, tested) ends up as if drawn before the bucket.
  void DrawHidingFirst(int bucket, const std::function<void()>& between);
  // Every surface of the bucket hides what lies behind it where it draws:
  // unblended, and writing its depth.
  bool HidesBehind(int bucket);

  static void SetDetailLevel(int level);
  static const DetailTable& Detail();

  // A point sprite: bucket 15 + kind when within the fixed limit of its
  // kind (1024 or 256).
  void SubmitPoint(const CameraNode& camera, const Vector3& position, const SpriteRecord* sprite, int kind);

  // Drawers of one bucket; each rewinds the bucket.
  void DrawBucketA(int bucket);
  void DrawBucketB(int bucket);
  void DrawBucketC(int bucket);
  void DrawBucketD(int bucket);
  void DrawBucketE(int bucket, Material* material);
  void DrawBucketF(int bucket, Material* material);
  void DrawBucketG(int bucket);
  void DrawBucketH(int bucket, Material* const materials[4]);
  void DrawBucketI(int bucket, Material* const materials[2]);
  void DrawSpriteBucket(int bucket, Material* material);
  void DrawSpriteBucketBatched(int bucket, Material* material);
  void DrawSpriteBucketWorld(int bucket, Material* material);

  // One bucket with the drawer a race view uses for it.
  void DrawViewBucket(int bucket, const ViewMaterials& materials);
  // Every bucket in the order and with the drawers of each kind of view.
  void DrawRaceView(const ViewMaterials& materials);
  void DrawMenuScene(const ViewMaterials& materials);
  void DrawSunOcclusion(const ViewMaterials& materials);

  // Batch drawers over the collected batch.
  void DrawItem(Material* material);
  void DrawItemNoTransform(Material* material);
  void DrawItemWorld(Material* material);
  void DrawItemTwoPass(Material* material);

 private:
  using BatchDrawer = void (RenderQueue::*)(Material*);
  // Sorts by state (material, vertex buffer, word, depth) and draws runs of
  // one material.
  void DrawStateOrder(int bucket, BatchDrawer drawer, const std::function<void()>* between = nullptr);
  void DrawRuns(RenderBucket& b, BatchDrawer drawer, const std::function<void()>* between = nullptr);
  void DrawBatch(Material* material, bool transform);
  // The bucket's items in submission order, as indices; returns the count.
  size_t StartOrder(RenderBucket& b);
  // The sorted order of the bucket's items, as indices.
  void SortByDepth(RenderBucket& b, bool descending);
  void SortByUInt(bool descending);
  void ClearSortIds();
  void SetContext(const void* context);
  // Sprites of the sorted items as quads through the dynamic buffer.
  void DrawSpriteItems(RenderBucket& b, Material* material, bool clusters, bool twoPass);
  void DrawQuadStream(Material* material, VertexBuffer* vb, IndexBuffer* ib, uint32_t start, uint32_t quads,
                      bool twoPass);
  // A first pass alpha-tested at 192 that writes depth, then the material's
  // own blending without depth writes.
  template <class First, class Second>
  void TwoPassAlpha(Material& material, First first, Second second);

  Renderer& renderer_;
  RenderBucket buckets_[kBucketCount];
  std::vector<RenderItem*> batch_;
  const void* context_ = nullptr;
  // Sort scratch, allocated once.
  std::vector<uint32_t> order_;
  std::vector<uint32_t> keys_;
  std::vector<uint32_t> scratch_;
  std::vector<Material*> touched_;
  RenderItem* items_ = nullptr;
};

// Stable LSD radix sorts of 32-bit values by float or unsigned keys;
// scratch holds 4 x count words.
void RadixSortFloat(const float* keys, uint32_t* values, size_t count, bool descending, std::vector<uint32_t>& scratch);
void RadixSortUInt(size_t count, const uint32_t* keys, uint32_t* values, bool descending,
                   std::vector<uint32_t>& scratch);

}  // namespace vv
