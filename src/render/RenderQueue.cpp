/*
 * Collects draw items in numbered buckets, sorts each bucket through an array of indices and draws
 * it in runs that share a material. The sorts are stable and go from the least to the most
 * important key, so an earlier order survives among equal keys. Buckets share the order, key,
 * scratch and batch arrays, so one is finished before the next begins. The remembered world matrix
 * has to match what the renderer holds. Drawing a bucket empties it, so its items must be
 * submitted again for another view; the view functions near the end fix the bucket sequence.
 */
#include "render/RenderQueue.h"

#include <cmath>
#include <cstring>

#include "core/SafeFloat.h"
#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/DeviceTexture.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/SurfaceRecord.h"
#include "render/VertexFormat.h"

namespace vv {

namespace {

// One table for all queues. Each pair is indexed by the low bit of a batch's kind. The last pair
// is 255 divided by the difference of the two before it: 255 / (180 - 120) = 4.25 and 255 / (100 -
// 60) = 6.375. Change the distances and the rates must follow, or a fade will jump at its end.
DetailTable g_detail = {{1024, 256}, {180, 100}, {120, 60}, {4.25f, 6.375f}};

// Stands for "no matrix yet" at the start of a bucket.
const char kNoContext = 0;

// Maps a float to an unsigned integer with the same order. Ascending, 1.0 (0x3F800000) becomes
// 0xBF800000 and -1.0 (0xBF800000) becomes 0x407FFFFF, so -1.0 sorts first. Negative numbers need
// all bits flipped because their magnitude grows the opposite way. The descending key is the
// complement of the ascending one.
uint32_t FloatSortKey(float key, bool descending) {
  uint32_t bits;
  std::memcpy(&bits, &key, 4);
  const bool negative = bits >> 31;
  if (!descending) return negative ? ~bits : bits ^ 0x80000000u;
  return negative ? bits : bits ^ 0x7FFFFFFFu;
}

// Sorts (key, value) pairs held in scratch[0..2n) into values, LSD by byte.
void RadixSortKeys(size_t count, uint32_t* values, std::vector<uint32_t>& scratch) {
  // Four arrays of `count` entries lie one after another in scratch, which is why the callers make
  // room for 4 * count.
  uint32_t* keyA = scratch.data();
  uint32_t* valA = keyA + count;
  uint32_t* keyB = valA + count;
  uint32_t* valB = keyB + count;
  uint32_t histogram[4][256] = {};
  // One sweep counts all four bytes. The counts stay right for later passes because those reorder
  // the keys without changing them.
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) ++histogram[b][(keyA[i] >> (8 * b)) & 0xFF];
  // Turns counts into start positions: counts 3, 0, 2 become 0, 3, 3.
  for (int b = 0; b < 4; ++b) {
    uint32_t sum = 0;
    for (uint32_t& h : histogram[b]) {
      const uint32_t n = h;
      h = sum;
      sum += n;
    }
  }
  for (int b = 0; b < 4; ++b) {
    uint32_t* offsets = histogram[b];
    const bool last = b == 3;
    for (size_t i = 0; i < count; ++i) {
      // Moving the slot on after each use keeps equal bytes in input order. Both this sort's later
      // passes and the callers' sorts by several keys depend on that.
      const uint32_t slot = offsets[(keyA[i] >> (8 * b)) & 0xFF]++;
      // The last pass writes to the caller's array and drops the keys, which nobody reads again.
      if (last) {
        values[slot] = valA[i];
      } else {
        keyB[slot] = keyA[i];
        valB[slot] = valA[i];
      }
    }
    std::swap(keyA, keyB);
    std::swap(valA, valB);
  }
}

}  // namespace

void RadixSortFloat(const float* keys, uint32_t* values, size_t count, bool descending,
                    std::vector<uint32_t>& scratch) {
  if (count == 0) return;
  // scratch grows but does not shrink, so repeated sorts reuse the memory. The values are copied
  // into it first, which lets the same array serve as input and output.
  if (scratch.size() < 4 * count) scratch.resize(4 * count);
  for (size_t i = 0; i < count; ++i) {
    scratch[i] = FloatSortKey(keys[i], descending);
    scratch[count + i] = values[i];
  }
  RadixSortKeys(count, values, scratch);
}

void RadixSortUInt(size_t count, const uint32_t* keys, uint32_t* values, bool descending,
                   std::vector<uint32_t>& scratch) {
  if (count == 0) return;
  if (scratch.size() < 4 * count) scratch.resize(4 * count);
  for (size_t i = 0; i < count; ++i) {
    // The complement reverses the order of the keys while equal keys still keep their input order.
    scratch[i] = descending ? ~keys[i] : keys[i];
    scratch[count + i] = values[i];
  }
  RadixSortKeys(count, values, scratch);
}

// --- Queue -------------------------------------------------------------------

RenderQueue::RenderQueue(Renderer& renderer) : renderer_(renderer) {
  // Sized ahead for a full bucket, so that sorting one does not allocate. batch_ starts at 512 and
  // can still grow.
  batch_.reserve(512);
  order_.reserve(RenderBucket::kCapacity);
  keys_.reserve(RenderBucket::kCapacity);
  scratch_.resize(4 * RenderBucket::kCapacity);
  touched_.reserve(RenderBucket::kCapacity);
}

void RenderQueue::Clear() {
  for (RenderBucket& b : buckets_) b.Rewind();
}

void RenderQueue::SetDetailLevel(int level) {
  // Each level keeps the rule of the rates: level 1 has 255 / (85 - 45) = 6.375 and 255 / (60 -
  // 30) = 8.5. Values other than 0 and 1, negative ones included, get the default table.
  switch (level) {
    case 0: g_detail = {{400, 200}, {1, 1}, {0, 0}, {255, 255}}; break;
    case 1: g_detail = {{400, 200}, {85, 60}, {45, 30}, {6.375f, 8.5f}}; break;
    default: g_detail = {{1024, 256}, {180, 100}, {120, 60}, {4.25f, 6.375f}}; break;
  }
}

const DetailTable& RenderQueue::Detail() { return g_detail; }

namespace {

// Depth along the camera's third axis, not straight-line distance: items to the side count as
// near. It is negative behind the camera, and such items pass the far limits below.
float ViewDistance(const CameraNode& camera, const Vector3& position) {
  return (position - camera.world.Translation()).Dot(camera.world.Row(2)) * camera.lodScale;
}

}  // namespace

void RenderQueue::SubmitPoint(const CameraNode& camera, const Vector3& position, const SpriteRecord* sprite,
                              int kind) {
  kind &= 1;
  const float d = ViewDistance(camera, position);
  // These limits are fixed and do not follow the detail table. The word holds full alpha in its
  // top byte and leaves the colour bits zero, because sprite drawing ORs in the sprite's own
  // colour.
  if (d <= (kind ? 256.0f : 1024.0f) && sprite) Append(kBucketFar + kind, {sprite, nullptr, d, 0xFF000000u});
}

// Cross-fades near parts into the far part. With the default table and kind 0, distance 150 gives
// (150 - 120) * 4.25 = 127.5, rounded to m = 128 for the far part and l = 127 for the near ones.
// Past the end of the fade just the far part is queued, at full alpha. Without a far part there is
// no fade, and the near parts stay opaque up to the far limit.
void FadedBatch::Submit(const CameraNode& camera, uint32_t, RenderQueue& queue) {
  const int k = kind & 1;
  const DetailTable& t = RenderQueue::Detail();
  const float d = ViewDistance(camera, matrix.Translation());
  if (d > t.farLimit[k]) return;
  uint32_t m = 0, l = 255;
  if (farPart && d > t.fadeStart[k]) {
    if (d > t.fadeEnd[k]) {
      queue.Append(kBucketFar + k, {farPart, nullptr, d, 0xFF000000u});
      return;
    }
    m = uint32_t(ClampToInt(std::nearbyint((d - t.fadeStart[k]) * t.fadeRate[k]), 0, 255));
    l = 255 - m;
  }
  if (l != 0) {
    if (groundPart) queue.Append(kBucketGround, {groundPart, nullptr, 0, 0});
    // White colour bits with the fade as alpha. The sprite and far words keep those bits zero,
    // since they are combined with a sprite's colour by OR.
    if (nearPart) queue.Append(kBucketNear + k, {nearPart, nullptr, d, (l << 24) | 0xFFFFFFu});
    // The item keeps a pointer to this batch, whose matrix, scale and colours are read when the
    // sprites are drawn. The batch must therefore stay alive and in place until then.
    if (spritePart) queue.Append(kBucketSprites + k, {spritePart, this, d, l << 24});
  }
  if (m != 0 && farPart) queue.Append(kBucketFar + k, {farPart, nullptr, d, m << 24});
}

// --- Sorting -------------------------------------------------------------------

size_t RenderQueue::StartOrder(RenderBucket& b) {
  const size_t n = b.Count();
  // items_ points into the bucket's own storage, so nothing may be appended to the bucket while
  // the order is in use. The keys are left for the caller to fill.
  items_ = b.begin();
  order_.resize(n);
  keys_.resize(n);
  for (size_t i = 0; i < n; ++i) order_[i] = uint32_t(i);
  return n;
}

void RenderQueue::SortByDepth(RenderBucket& b, bool descending) {
  const size_t n = StartOrder(b);
  // The float keys in item order, through the keys' storage.
  static_assert(sizeof(float) == sizeof(uint32_t));
  auto* depth = reinterpret_cast<float*>(keys_.data());
  for (size_t i = 0; i < n; ++i) depth[i] = b[i].key;
  // The sort copies the floats to scratch_ first, so keys_ is free for integer keys afterwards.
  RadixSortFloat(depth, order_.data(), n, descending, scratch_);
}

// keys_[i] must be the key of the item order_[i] names, not of item i. The sort permutes order_
// but not keys_, so callers fill keys_ afresh before each sort.
void RenderQueue::SortByUInt(bool descending) {
  RadixSortUInt(order_.size(), keys_.data(), order_.data(), descending, scratch_);
}

// A sortId of 0 means "not met yet". Ids left over from one bucket would make the next skip those
// materials, so this must run after the keys are built and before another bucket is sorted.
void RenderQueue::ClearSortIds() {
  for (Material* m : touched_) m->sortId = 0;
  touched_.clear();
}

void RenderQueue::SetContext(const void* context) {
  // Compares addresses, not contents: a matrix changed in place between two items would not be
  // sent again. The address of kNoContext equals neither null nor a real matrix, so the first item
  // of a bucket sets the matrix.
  if (context == context_) return;
  context_ = context;
  if (context) renderer_.SetWorldMatrix(*static_cast<const Matrix4*>(context));
  else renderer_.SetWorldIdentity();
}

// Draws the same surfaces twice. The first pass is unblended, writes depth and uses an alpha
// reference of 192; the second blends without writing depth. Its stricter depth compare rejects
// pixels at the depth the first pass wrote, so solid parts are not blended over themselves. Blend
// mode and reference are restored, but the depth compare stays at kCompareLess and the flags stay
// changed; callers reset the compare.
template <class First, class Second>
void RenderQueue::TwoPassAlpha(Material& m, First first, Second second) {
  const uint32_t blend = m.blendMode, alphaRef = m.alphaRef;
  m.blendMode = 0;
  m.alphaRef = 192;
  m.flags = (m.flags & ~kMaterialNoDepthWrite) | kMaterialAlphaTest;
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  renderer_.BeginMaterial(&m);
  renderer_.BeginPass(0);
  first();
  // The material is ended before its fields change and begun again afterwards, so the second
  // BeginMaterial sees the new settings.
  renderer_.EndMaterial();
  m.blendMode = blend;
  m.alphaRef = alphaRef;
  m.flags |= kMaterialNoDepthWrite;
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareLess);
  renderer_.BeginMaterial(&m);
  renderer_.BeginPass(0);
  second();
  renderer_.EndMaterial();
}

namespace {

// True for a material that is opaque and writes depth. A null material counts too: the batch
// drawers skip it, so it is no reason to run `between` early.
bool Hides(const Material* m) { return !m || (m->blendMode == 0 && !(m->flags & kMaterialNoDepthWrite)); }

}  // namespace

// Walks order_ and hands each stretch of equal materials to the drawer. If given, `between` runs
// once: before the first run that does not hide what lies behind, or after the last when all of
// them do. A material that returns later in the order starts a new run.
void RenderQueue::DrawRuns(RenderBucket& b, BatchDrawer drawer, const std::function<void()>* between) {
  // `between` draws through the renderer itself: the world matrix is set
  // again for the next item.
  const auto runBetween = [&] {
    (*between)();
    // Null marks it as done, for the later runs and for the check after the loop.
    between = nullptr;
    context_ = &kNoContext;
  };
  const auto draw = [&](Material* m) {
    if (between && !Hides(m)) runBetween();
    (this->*drawer)(m);
  };
  batch_.clear();
  Material* current = nullptr;
  for (uint32_t index : order_) {
    RenderItem* item = &items_[index];
    Material* m = item->Surface()->material;
    if (!batch_.empty() && m != current) {
      draw(current);
      batch_.clear();
    }
    current = m;
    batch_.push_back(item);
  }
  if (!batch_.empty()) draw(current);
  if (between) runBetween();
  batch_.clear();
  // Comes last because items_ and batch_ point into the bucket.
  b.Rewind();
}

// True for an empty bucket as well. It just looks and leaves the items queued.
bool RenderQueue::HidesBehind(int bucket) {
  for (const RenderItem& item : buckets_[bucket])
    if (!Hides(item.Surface()->material)) return false;
  return true;
}

void RenderQueue::DrawHidingFirst(int bucket, const std::function<void()>& between) {
  // DrawStateOrder returns at once for an empty bucket and would not run `between`, so that case
  // is handled here.
  if (buckets_[bucket].Count() == 0) between();
  else DrawStateOrder(bucket, &RenderQueue::DrawItem, &between);
}

namespace {

uint32_t TextureId(const Material* m) { return m && m->textures[0] ? uint32_t(m->textures[0]->id) : 0; }

uint32_t BufferKey(const VertexBuffer* b) { return b ? uint32_t(b->serial) : 0; }

}  // namespace

void RenderQueue::DrawStateOrder(int bucket, BatchDrawer drawer, const std::function<void()>* between) {
  RenderBucket& b = buckets_[bucket];
  if (b.Count() == 0) return;
  context_ = &kNoContext;
  SortByDepth(b, false);
  // Materials get ids in order of first appearance near to far. Within a
  // shader that order comes before the texture: the materials' runs go
  // front to back, so that the depth test rejects what they hide before it
  // is shaded (a software rasteriser shades only what passes).
  uint32_t n = 0;
  for (uint32_t index : order_) {
    Material* m = items_[index].Surface()->material;
    if (!m || m->sortId != 0) continue;
    ++n;
    const uint32_t shaderId = m->shader ? uint32_t(m->kind) & 0xFF : 2;
    // Shader in the top byte, order of appearance in the next 10 bits, texture in the low 14. Kind
    // 3, fifth material, texture 70 gives 0x03014046. After 1023 materials the middle field wraps,
    // so two materials may share an id; that can split runs but not mix them, since DrawRuns
    // compares pointers.
    m->sortId = int((n & 0x3FF) << 14 | (TextureId(m) & 0x3FFF) | shaderId << 24);
    // The fields can all come out zero, which would read as "not met yet" and number the material
    // again.
    if (m->sortId == 0) m->sortId = 1;
    touched_.push_back(m);
  }
  const size_t count = order_.size();
  // Three stable sorts, least important first: item word, then vertex buffer, then material. The
  // final order is by material, then buffer, then word, and near to far among full ties. The mask
  // matches the bits DrawBatch passes on.
  for (size_t i = 0; i < count; ++i) keys_[i] = items_[order_[i]].word & 0xFFFF0001u;
  SortByUInt(false);
  for (size_t i = 0; i < count; ++i) keys_[i] = BufferKey(items_[order_[i]].Surface()->vertexBuffer);
  SortByUInt(false);
  for (size_t i = 0; i < count; ++i) {
    const Material* m = items_[order_[i]].Surface()->material;
    keys_[i] = m ? uint32_t(m->sortId) : 0;
  }
  SortByUInt(false);
  ClearSortIds();
  DrawRuns(b, drawer, between);
}

void RenderQueue::DrawBucketA(int bucket) { DrawStateOrder(bucket, &RenderQueue::DrawItem); }
void RenderQueue::DrawBucketB(int bucket) { DrawStateOrder(bucket, &RenderQueue::DrawItemWorld); }
void RenderQueue::DrawBucketG(int bucket) { DrawStateOrder(bucket, &RenderQueue::DrawItemNoTransform); }

void RenderQueue::DrawBucketC(int bucket) {
  RenderBucket& b = buckets_[bucket];
  if (b.Count() == 0) return;
  // Far to near, so that blended surfaces go over what lies behind them. The later sort by
  // material keeps this order inside each material.
  SortByDepth(b, true);
  uint32_t n = 0;
  for (uint32_t index : order_) {
    Material* m = items_[index].Surface()->material;
    if (!m || m->sortId != 0) continue;
    ++n;
    // The priority outranks distance: priority 1 and third from the back gives 0x01000003, which
    // is drawn after every material of priority 0.
    m->sortId = int((n & 0xFFFFFF) | uint32_t(m->transparentPriority) << 24);
    touched_.push_back(m);
  }
  for (size_t i = 0; i < order_.size(); ++i) {
    const Material* m = items_[order_[i]].Surface()->material;
    keys_[i] = m ? uint32_t(m->sortId) : 0;
  }
  SortByUInt(false);
  ClearSortIds();
  renderer_.SetWorldIdentity();
  // Null stands for the identity in SetContext, so this keeps the remembered context in step with
  // the call above.
  context_ = nullptr;
  DrawRuns(b, &RenderQueue::DrawItemTwoPass);
  // The two-pass drawing leaves the stricter compare behind; later buckets rely on this one.
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
}

void RenderQueue::DrawBucketD(int bucket) {
  RenderBucket& b = buckets_[bucket];
  if (b.Count() == 0) return;
  context_ = &kNoContext;
  // Distance is the single key here. Grouping by material would break the far-to-near order, so
  // runs are just neighbours that happen to share one.
  SortByDepth(b, true);
  DrawRuns(b, &RenderQueue::DrawItem);
}

// Draws the whole bucket with the given material, ignoring the surfaces' own materials and the
// items' contexts. Sorting by vertex buffer keeps surfaces of one buffer together. Without a
// material the items are dropped.
void RenderQueue::DrawBucketE(int bucket, Material* material) {
  RenderBucket& b = buckets_[bucket];
  if (b.Count() == 0) return;
  const size_t n = StartOrder(b);
  for (size_t i = 0; i < n; ++i) {
    keys_[i] = BufferKey(b[i].Surface()->vertexBuffer);
  }
  SortByUInt(false);
  // The loop below still reads items_ after this, so a rewind has to leave the stored items
  // untouched.
  b.Rewind();
  if (!material) return;
  renderer_.SetWorldIdentity();
  context_ = nullptr;
  renderer_.BeginMaterial(material);
  renderer_.BeginPass(0);
  for (uint32_t index : order_) renderer_.CommitShaderChanges(*items_[index].Surface(), 0);
  renderer_.EndMaterial();
}

void RenderQueue::DrawBucketF(int bucket, Material* material) {
  RenderBucket& b = buckets_[bucket];
  if (b.Count() == 0 || !material) {
    b.Rewind();
    return;
  }
  // Near to far suits the solid pass, where near pixels let the depth test reject far ones. The
  // blended pass walks the same order backwards to go far to near.
  SortByDepth(b, false);
  b.Rewind();
  renderer_.SetWorldIdentity();
  context_ = nullptr;
  TwoPassAlpha(
      *material,
      [&] {
        for (uint32_t index : order_)
          renderer_.CommitShaderChanges(*items_[index].Surface(), items_[index].word);
      },
      [&] {
        for (size_t i = order_.size(); i-- > 0;)
          renderer_.CommitShaderChanges(*items_[order_[i]].Surface(), items_[order_[i]].word);
      });
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
}

namespace {

// Contexts within the same 64 bytes share a key. That can cost some grouping but no correctness,
// as SetContext compares full pointers.
uintptr_t ContextKey(const void* context) { return reinterpret_cast<uintptr_t>(context) >> 6; }

}  // namespace

void RenderQueue::DrawBucketH(int bucket, Material* const materials[4]) {
  RenderBucket& b = buckets_[bucket];
  if (b.Count() == 0) return;
  context_ = &kNoContext;
  const size_t n = StartOrder(b);
  auto kindOf = [](const RenderItem& item) {
    const Material* m = item.Surface()->material;
    return m ? m->kind : -1;
  };
  for (size_t i = 0; i < n; ++i) {
    // Kind in the top 6 bits, context in the low 26. A missing material has kind -1, which fills
    // the top bits with ones and sorts as 63, after kinds such as 36.
    keys_[i] = uint32_t(kindOf(b[i])) << 26 | uint32_t(ContextKey(b[i].context) & 0x3FFFFFF);
  }
  SortByUInt(false);
  batch_.clear();
  // Differs from the -1 of a missing material, so the first item goes through the switch even
  // then.
  int kind = -2;
  Material* replacement = nullptr;
  for (uint32_t index : order_) {
    RenderItem* item = &items_[index];
    const int k = kindOf(*item);
    if (k != kind) {
      // The finished batch must be drawn before `replacement` is changed. Kinds without a case get
      // null, and DrawBatch then skips their items.
      if (!batch_.empty()) DrawItem(replacement);
      batch_.clear();
      kind = k;
      switch (k) {
        case 0: case 34: case 36: replacement = materials[0]; break;
        case 1: replacement = materials[2]; break;
        case 2: replacement = materials[3]; break;
        case 3: case 4: case 35: replacement = materials[1]; break;
        default: replacement = nullptr; break;
      }
    }
    batch_.push_back(item);
  }
  if (!batch_.empty()) DrawItem(replacement);
  batch_.clear();
  b.Rewind();
}

void RenderQueue::DrawBucketI(int bucket, Material* const materials[2]) {
  RenderBucket& b = buckets_[bucket];
  if (b.Count() == 0) return;
  context_ = &kNoContext;
  const size_t n = StartOrder(b);
  for (size_t i = 0; i < n; ++i) {
    keys_[i] = uint32_t(ContextKey(b[i].context));
  }
  SortByUInt(false);
  // Texture outranks context. Kind is not part of the key, so items of one texture can still split
  // into several runs below.
  for (size_t i = 0; i < n; ++i) keys_[i] = TextureId(items_[order_[i]].Surface()->material);
  SortByUInt(false);
  batch_.clear();
  Material* replacement = nullptr;
  const Material* first = nullptr;
  bool started = false;
  uint32_t texture = 0;
  int kind = 0;
  auto flush = [&] {
    if (batch_.empty()) return;
    // The replacement borrows the first texture and the two-sided flag of the run's first
    // material, so runs must split on texture. Both stay on the replacement until the next run
    // overwrites them. A run without a material is dropped.
    if (replacement && first) {
      replacement->textures[0] = first->textures[0];
      replacement->flags = (replacement->flags & ~kMaterialTwoSided) | (first->flags & kMaterialTwoSided);
      DrawItem(replacement);
    }
    batch_.clear();
  };
  for (uint32_t index : order_) {
    RenderItem* item = &items_[index];
    const Material* m = item->Surface()->material;
    const uint32_t t = TextureId(m);
    const int k = m ? m->kind : -1;
    if (!started || t != texture || k != kind) {
      flush();
      started = true;
      texture = t;
      kind = k;
      first = m;
      switch (k) {
        case 0: case 34: case 36: case 39: replacement = materials[0]; break;
        case 3: case 4: case 35: case 40: replacement = materials[1]; break;
        default: break;   // keeps the previous replacement
      }
    }
    batch_.push_back(item);
  }
  flush();
  b.Rewind();
}

// --- Batch drawers -------------------------------------------------------------

// Every pass of the material over the batch; with transform, each item's
// context becomes the world matrix, else it is handed to the surface (the
// skinned shader reads the bones there).
void RenderQueue::DrawBatch(Material* material, bool transform) {
  if (!material) return;
  const int passes = renderer_.BeginMaterial(material);
  for (int pass = 0; pass < passes; ++pass) {
    renderer_.BeginPass(pass);
    for (RenderItem* item : batch_) {
      // Either way the context is applied immediately before the draw. Two items may share a
      // surface, so setting objectData for the whole batch in advance would leave both with the
      // last item's value.
      if (transform) SetContext(item->context);
      else item->Surface()->objectData = item->context;
      renderer_.CommitShaderChanges(*item->Surface(), item->word & 0xFFFF0001u);
    }
  }
  renderer_.EndMaterial();
}

void RenderQueue::DrawItem(Material* material) { DrawBatch(material, true); }

void RenderQueue::DrawItemNoTransform(Material* material) { DrawBatch(material, false); }

void RenderQueue::DrawItemWorld(Material* material) {
  if (!material) return;
  if (!(material->flags & kMaterialQueueAlphaTested)) {
    DrawItem(material);
    return;
  }
  // The flagged material is drawn once as a solid cut-out with an alpha reference of 64 and depth
  // writes on. All three fields are put back, since the material is shared with other buckets and
  // views.
  const uint32_t blend = material->blendMode, alphaRef = material->alphaRef, flags = material->flags;
  material->blendMode = 0;
  material->alphaRef = 64;
  material->flags = (flags & ~kMaterialNoDepthWrite) | kMaterialAlphaTest;
  DrawItem(material);
  material->blendMode = blend;
  material->alphaRef = alphaRef;
  material->flags = flags;
}

void RenderQueue::DrawItemTwoPass(Material* material) {
  if (!material) return;
  auto draw = [this](RenderItem* item) {
    SetContext(item->context);
    renderer_.CommitShaderChanges(*item->Surface(), item->word & 0xFFFF0001u);
  };
  // The batch comes from DrawBucketC far to near. The solid pass therefore runs backwards, near to
  // far, and the blended pass forwards.
  TwoPassAlpha(
      *material,
      [&] {
        for (size_t i = batch_.size(); i-- > 0;) draw(batch_[i]);
      },
      [&] {
        for (RenderItem* item : batch_) draw(item);
      });
}

// --- Sprites -------------------------------------------------------------------

namespace {

// The member order has to match kSpriteFormat: position, colour, one pair of texture coordinates.
// The assertion below guards the stride of 12 + 4 + 8 = 24 bytes.
struct SpriteVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 24);

constexpr uint32_t kSpriteFormat = kFvfXyz | kFvfDiffuse | FvfTex(1);
constexpr uint32_t kChunk = 64;

float Sixteenth(uint8_t b) {
  // Takes the low five bits and caps them at 16: 8 gives 0.5, 20 gives 1.0, and 0x25 becomes 5 and
  // gives 0.3125.
  const uint32_t i = b & 0x1F;
  return float(i > 16 ? 16 : i) / 16.0f;
}

void WriteQuad(SpriteVertex* v, const Vector3& p, float w, float h, const Vector3& right, const uint8_t tex[4],
               uint32_t color) {
  const float u0 = Sixteenth(tex[0]), v0 = Sixteenth(tex[1]), u1 = Sixteenth(tex[2]), v1 = Sixteenth(tex[3]);
  // w and h are half sizes. The quad turns with `right` but keeps its height along y, so it stays
  // upright. Corners run top left, top right, bottom right, bottom left, the order the shared
  // indices count on.
  const Vector3 l = p - right * w, r = p + right * w;
  v[0] = {l.x, p.y + h, l.z, color, u0, v0};
  v[1] = {r.x, p.y + h, r.z, color, u1, v0};
  v[2] = {r.x, p.y - h, r.z, color, u1, v1};
  v[3] = {l.x, p.y - h, l.z, color, u0, v1};
}

}  // namespace

void RenderQueue::DrawQuadStream(Material* material, VertexBuffer* vb, IndexBuffer* ib, uint32_t start, uint32_t quads,
                                 bool twoPass) {
  SurfaceRecord s;
  s.vertexFormat = kSpriteFormat;
  s.vertexStride = sizeof(SpriteVertex);
  s.primitiveType = kTriangleList;
  s.vertexCount = quads * 4;
  s.primitiveCount = quads * 2;
  s.indexCount = quads * 6;
  s.vertexBuffer = vb;
  s.indexBuffer = ib;
  // The offset into the ring goes into baseVertex, so the same quad indices, counted from 0, serve
  // data at any position. Ten quads make 40 vertices, 20 triangles and 60 indices.
  s.baseVertex = int32_t(start);
  s.material = material;
  if (!twoPass) {
    renderer_.BeginMaterial(material);
    renderer_.BeginPass(0);
    renderer_.CommitShaderChanges(s, 0);
    renderer_.EndMaterial();
    return;
  }
  // TwoPassAlpha restores the blend mode and reference but not the flags, so they are kept here.
  const uint32_t flags = material->flags;
  auto draw = [&] { renderer_.CommitShaderChanges(s, 0); };
  TwoPassAlpha(*material, draw, draw);
  material->flags = flags;
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
}

void RenderQueue::DrawSpriteItems(RenderBucket& b, Material* material, bool clusters, bool twoPass) {
  SortByDepth(b, true);
  b.Rewind();
  if (!material) return;
  renderer_.SetWorldIdentity();
  context_ = nullptr;
  const Vector3 forward = renderer_.GetCameraMatrix().Row(2);
  Vector3 right = Vector3{0, 1, 0}.Cross(forward);
  // Looking straight up or down makes the cross product almost zero, and normalizing it would give
  // garbage; the x axis serves instead.
  if (right.LengthSquared() <= 0.000001f) right = {1, 0, 0};
  else right = right.Normalized();

  VertexBuffer* vb = renderer_.GetDynamicVertexBuffer(kSpriteFormat, sizeof(SpriteVertex));
  IndexBuffer* ib = renderer_.GetDynamicIndexBuffer();
  if (!vb || !ib) return;
  // One lock may hold no more quads than both the vertex ring and the shared
  // quad indices have room for.
  const uint32_t limit = std::min(vb->count / 4, ib->count / 6);
  // A limit of 0 would also keep the loop below from advancing.
  if (limit == 0) return;
  uint32_t quads = 0, start = 0;
  SpriteVertex* out = nullptr;
  auto begin = [&](uint32_t n) {
    out = static_cast<SpriteVertex*>(vb->LockAppend(n * 4 * sizeof(SpriteVertex)));
    quads = 0;
    start = vb->writePosition;   // the data starts here; Unlock moves it on
    return out != nullptr;
  };
  auto end = [&] {
    // The buffer is unlocked before it is drawn from, and an empty lock draws nothing.
    vb->Unlock();
    if (quads) DrawQuadStream(material, vb, ib, start, quads, twoPass);
  };
  if (!clusters) {
    for (size_t first = 0; first < order_.size(); first += limit) {
      const uint32_t n = uint32_t(std::min<size_t>(limit, order_.size() - first));
      if (!begin(n)) return;
      for (uint32_t i = 0; i < n; ++i) {
        const RenderItem& item = items_[order_[first + i]];
        // Without clusters an item's surface pointer is the sprite itself, not a SurfaceRecord, so
        // Surface() must not be used on it.
        const auto* s = static_cast<const SpriteRecord*>(item.surface);
        const Vector3 p{s->position[0], s->position[1], s->position[2]};
        WriteQuad(out + 4 * quads++, p, s->halfWidth, s->halfHeight, right, s->texture,
                  (s->color & 0xFFFFFF) | item.word);
      }
      end();
    }
    return;
  }
  // Clusters: every sprite of each item's surface, placed by its batch. A
  // chunk with more sprites than one lock holds is drawn in several.
  for (size_t first = 0; first < order_.size(); first += kChunk) {
    const size_t last = std::min<size_t>(order_.size(), first + kChunk);
    uint32_t remaining = 0;
    // Counts under the same conditions as the writing loop below. The two must agree, or the locks
    // would not match the sprites written.
    for (size_t i = first; i < last; ++i) {
      const RenderItem& item = items_[order_[i]];
      if (item.context && item.Surface()->vertices) remaining += item.Surface()->primitiveCount;
    }
    if (remaining == 0) continue;
    uint32_t capacity = std::min(remaining, limit);
    if (!begin(capacity)) return;
    for (size_t i = first; i < last; ++i) {
      const RenderItem& item = items_[order_[i]];
      const SurfaceRecord* surface = item.Surface();
      const auto* batch = static_cast<const FadedBatch*>(item.context);
      const auto* sprites = static_cast<const SpriteRecord*>(surface->vertices);
      if (!batch || !sprites) continue;
      for (uint32_t k = 0; k < surface->primitiveCount; ++k) {
        // With 1000 sprites and a limit of 400 the locks hold 400, 400 and 200. The check comes
        // before a write, so there is at least one sprite left and the new capacity is not 0.
        if (quads == capacity) {
          remaining -= quads;
          end();
          capacity = std::min(remaining, limit);
          if (!begin(capacity)) return;
        }
        const SpriteRecord& s = sprites[k];
        const Vector3 p = batch->matrix.TransformPoint({s.position[0], s.position[1], s.position[2]});
        // A batch may carry its own colours, one per sprite in surface order. Either way the alpha
        // comes from the item's word, which holds the fade.
        const uint32_t color = batch->spriteColors ? batch->spriteColors[k] : s.color;
        WriteQuad(out + 4 * quads++, p, s.halfWidth * batch->scale[0], s.halfHeight * batch->scale[1], right,
                  s.texture, (color & 0xFFFFFF) | item.word);
      }
    }
    end();
  }
}

void RenderQueue::DrawSpriteBucket(int bucket, Material* material) {
  if (buckets_[bucket].Count()) DrawSpriteItems(buckets_[bucket], material, true, true);
}

void RenderQueue::DrawSpriteBucketBatched(int bucket, Material* material) {
  if (buckets_[bucket].Count()) DrawSpriteItems(buckets_[bucket], material, false, true);
}

void RenderQueue::DrawSpriteBucketWorld(int bucket, Material* material) {
  RenderBucket& b = buckets_[bucket];
  if (b.Count() == 0) return;
  if (!material) {
    b.Rewind();
    return;
  }
  // The settings are replaced for a single pass of cut-out sprites and restored afterwards,
  // because other buckets use the same material.
  const uint32_t alphaRef = material->alphaRef, blend = material->blendMode, flags = material->flags;
  Shader* shader = material->shader;
  material->alphaRef = 128;
  material->blendMode = 0;
  material->flags = kMaterialNoDepthWrite | kMaterialAlphaTest;
  material->shader = renderer_.GetShader(47);
  DrawSpriteItems(b, material, false, false);
  material->alphaRef = alphaRef;
  material->blendMode = blend;
  material->flags = flags;
  material->shader = shader;
}

// --- Views ---------------------------------------------------------------------

void RenderQueue::DrawViewBucket(int bucket, const ViewMaterials& v) {
  switch (bucket) {
    // v.batch acts as a switch here: it selects the two-pass drawing but is not passed on. In
    // buckets 10 to 12 it is the material itself, and without it their items are dropped.
    case 6: v.batch ? DrawBucketC(bucket) : DrawBucketB(bucket); break;
    case 7: case 18: DrawBucketD(bucket); break;
    case 10: DrawBucketE(bucket, v.batch); break;
    case 11: case 12: DrawBucketF(bucket, v.batch); break;
    case 13: case 14: DrawSpriteBucket(bucket, v.sprite); break;
    case 15: case 16: DrawSpriteBucketBatched(bucket, v.sprite); break;
    case 17: DrawBucketG(bucket); break;
    case 19: DrawBucketC(bucket); break;
    default: DrawBucketA(bucket); break;
  }
}

void RenderQueue::DrawRaceView(const ViewMaterials& v) {
  // Each bucket from 0 to 19 appears once, so none of these holds items after the view. The order
  // matters wherever blending is involved, since blended items need what lies behind them drawn
  // first.
  static const int kOrder[] = {3, 0, 10, 2, 1, 17, 4, 18, 5, 19, 16, 15, 12, 11, 14, 13, 6, 7, 8, 9};
  for (int bucket : kOrder) DrawViewBucket(bucket, v);
}

void RenderQueue::DrawMenuScene(const ViewMaterials& v) {
  // Buckets 10 to 16 and 18 are left out; items submitted there stay queued until Clear or another
  // view draws them.
  static const int kOrder[] = {3, 0, 2, 1, 17, 4, 5, 19, 6, 7, 8, 9};
  for (int bucket : kOrder) {
    switch (bucket) {
      case 6: v.batch ? DrawBucketC(bucket) : DrawBucketB(bucket); break;
      case 7: DrawBucketD(bucket); break;
      case 17: DrawBucketG(bucket); break;
      case 19: DrawBucketC(bucket); break;
      default: DrawBucketA(bucket); break;
    }
  }
}

void RenderQueue::DrawSunOcclusion(const ViewMaterials& v) {
  // Draws a subset with replacement materials, and empties those buckets like the other views do.
  // DrawBucketH reads four entries of v.replacement and DrawBucketI the first two, so the array
  // needs all four.
  static const int kOrder[] = {0, 1, 3, 6, 19, 16, 15};
  for (int bucket : kOrder) {
    switch (bucket) {
      case 6: case 19: DrawBucketI(bucket, v.replacement); break;
      case 15: case 16: DrawSpriteBucketWorld(bucket, v.sprite); break;
      default: DrawBucketH(bucket, v.replacement); break;
    }
  }
}

}  // namespace vv
