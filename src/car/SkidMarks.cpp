/*
 * Lays tyre marks as strips of vertex pairs in a ring and draws them in batches. AddPoint keeps
 * the last pair of the newest segment pending: each call rewrites it at the tyre, and once it has
 * travelled far enough it stays as a laid pair and a new one follows. FreeOldest and FadeAhead
 * clear and dim the slots in front. EndStrip settles the pending pair, so that the next point
 * starts a separate strip. Render walks each registered ring from head to tail, gathers the
 * visible segments by pointer and has FlushBatch copy them into the dynamic buffers.
 */
#include "car/SkidMarks.h"

#include <algorithm>
#include <cmath>

#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/Frustum.h"
#include "render/Renderer.h"
#include "render/SurfaceRecord.h"

namespace vv {

namespace {

constexpr int kRingMask = SkidMarks::kCapacity - 1;
constexpr int kSegmentMask = SkidMarks::kSegments - 1;
constexpr int kFadePairs = 8;
// A batch never takes more than this many vertices or indices; a buffer
// with less free room than the least is rewound by its next append.
constexpr uint32_t kBatchMost = 2048;
// A segment never crosses the end of the ring, so a strip has at most 256 vertices, and alone in a
// batch it fits even the smallest limit.
constexpr uint32_t kBatchLeast = 256;

Vector3 PositionOf(const EffectVertex& v) { return {v.x, v.y, v.z}; }

void SetAlpha(EffectVertex& v, uint32_t alpha) { v.color = (v.color & 0xFFFFFFu) | alpha << 24; }

// With 1000 free the limit is 1000; with 100 free it is 2048, since the next append starts the
// buffer over.
uint32_t BatchLimit(const DeviceBuffer& buffer) {
  return buffer.freeCount > kBatchMost || buffer.freeCount < kBatchLeast ? kBatchMost : buffer.freeCount;
}

// The strips gathered for one draw.
struct SkidBatch {
  // The shortest strip has 4 vertices, so 2048 vertices make at most 512 strips.
  static constexpr int kMostStrips = int(kBatchMost / 4);
  struct Strip {
    const EffectVertex* vertices;
    uint32_t count;
  };
  Strip strips[kMostStrips];
  int stripCount = 0;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
};

// The one draw record of every batch.
SurfaceRecord g_batchSurface;

// Draws the batch and empties it; false when nothing could be appended.
bool FlushBatch(Renderer& renderer, SkidBatch& batch, Material* material, VertexBuffer& vb, IndexBuffer& ib,
                bool& begun) {
  if (batch.stripCount == 0) return true;
  // The flag is shared by all flushes of one Render: the material is set up once, at the first
  // batch that holds a strip.
  if (!begun) {
    renderer.BeginMaterial(material);
    renderer.BeginPass(0);
    renderer.SetWorldIdentity();
    begun = true;
  }
  bool ok = false;
  uint32_t startIndex = 0, baseVertex = 0;
  if (auto* indices = static_cast<uint16_t*>(ib.LockAppend(batch.indexCount * 2))) {
    // Read only after LockAppend, which may have rewound the buffer.
    startIndex = ib.writePosition;
    uint32_t k = 0;
    uint16_t* out = indices;
    // Two strips of 4 become 0 1 2 3, 3 4, 4 5 6 7: ten indices and eight triangles, the middle
    // four without area. Strip lengths are even, so later strips keep their winding.
    for (int s = 0; s < batch.stripCount; ++s) {
      // Strips after the first are joined by a degenerate pair of indices.
      if (s > 0) *out++ = uint16_t(k - 1), *out++ = uint16_t(k);
      for (uint32_t i = 0; i < batch.strips[s].count; ++i) *out++ = uint16_t(k++);
    }
    ok = ib.Unlock();
  }
  if (ok) {
    ok = false;
    if (auto* vertices = static_cast<EffectVertex*>(vb.LockAppend(batch.vertexCount * sizeof(EffectVertex)))) {
      baseVertex = vb.writePosition;
      EffectVertex* out = vertices;
      for (int s = 0; s < batch.stripCount; ++s)
        out = std::copy_n(batch.strips[s].vertices, batch.strips[s].count, out);
      ok = vb.Unlock();
    }
  }
  if (ok) {
    SurfaceRecord& r = g_batchSurface;
    r = SurfaceRecord{};
    r.material = material;
    r.vertexBuffer = &vb;
    r.indexBuffer = &ib;
    r.vertexFormat = kEffectVertexFormat;
    r.vertexStride = sizeof(EffectVertex);
    r.primitiveType = kTriangleStrip;
    r.vertexCount = batch.vertexCount;
    r.indexCount = batch.indexCount;
    r.primitiveCount = batch.indexCount - 2;
    r.baseVertex = int32_t(baseVertex);
    r.startIndex = startIndex;
    renderer.CommitShaderChanges(r, 0);
  }
  // Emptied after a failure too: those strips are missing from this frame, but the caller can go
  // on gathering.
  batch.stripCount = 0;
  batch.vertexCount = batch.indexCount = 0;
  return ok;
}

}  // namespace

// Value-initialised, because FadeAhead reads slots that no strip has used yet.
SkidMarks::SkidMarks() : vertices_(new EffectVertex[kCapacity]()) {}

// The list holds plain pointers, so a registered object must leave it before its memory goes.
SkidMarks::~SkidMarks() {
  if (registered_) SkidMarkList::Marks().RemoveItem(this);
}

void SkidMarks::Register(SkidMarks& skidMarks) {
  if (skidMarks.registered_) return;
  SkidMarkList::Marks().PushBack(&skidMarks);
  skidMarks.registered_ = true;
}

void SkidMarks::AddPoint(const Vector3* point, const Vector3& up, const Vector3& fallbackSide, float intensity,
                         float widthScale, int variant) {
  if (!point) {
    EndStrip();
    return;
  }
  // Only four marks are in the texture.
  const int k = std::clamp(variant, 0, 3);
  const Vector3 p = *point;
  EffectVertex* ring = vertices_.get();

  // Free slots between the end of the newest segment and the oldest.
  const SkidSegment& newest = segments_[tail_];
  int freeSlots;
  // With one segment the rest of the ring is free. Otherwise the gap is counted round the end: the
  // newest ending at 250 and the oldest starting at 20 give -230, so 26.
  if (head_ == tail_) {
    freeSlots = kCapacity - newest.count;
  } else {
    freeSlots = segments_[head_].first - (newest.first + newest.count);
    if (freeSlots < 0) freeSlots += kCapacity;
  }

  // The clamp keeps the value within the top byte. Intensity 0.5 at scale 1 gives 127.5, rounded
  // to 128.
  const long alpha = std::clamp(std::lround(intensity * alphaScale * 255.0f), 0L, 255L);
  const uint32_t pointColor = (color & 0xFFFFFFu) | uint32_t(alpha) << 24;
  // Variant 2 takes the band of the texture from 0.5 to 0.75.
  const float vLeft = float(k + 1) / 4.0f, vRight = float(k) / 4.0f;

  bool fresh = false;
  // Slots go in pairs, so any room before the end of the ring is room for one more pair.
  if (active_ && k == variant_ && newest.first + newest.count < kCapacity) {
    SkidSegment& s = segments_[tail_];
    if (distance_ > kCommitDistance) {
      // The pending pair stays where it is as a laid pair; a new pending
      // pair follows the tyre.
      if (freeSlots < 2) FreeOldest(2);
      const int end = s.first + s.count;
      ring[end] = ring[end - 2];
      ring[end + 1] = ring[end - 1];
      s.count += 2;
      distance_ = 0.0f;
      FadeAhead(s.first + s.count);
    }
  } else {
    // A new segment: joined to the strip being laid when only its variant
    // changed or it reached the end of the ring.
    const bool joined = active_ != 0;
    EffectVertex last[2];
    if (joined) {
      last[0] = ring[newest.first + newest.count - 2];
      last[1] = ring[newest.first + newest.count - 1];
    }
    // Taken before the segment is reset. A newest segment that is empty is used again instead of
    // moving the tail on.
    const int next = newest.first + newest.count;
    if (newest.count > 0) {
      tail_ = (tail_ + 1) & kSegmentMask;
      // With all 16 segments in use the tail meets the head, and the oldest strip is dropped
      // whole.
      if (tail_ == head_) head_ = (head_ + 1) & kSegmentMask;
    }
    // A strip needs four slots in a row to begin. From 252 it just fits; from 254 it starts at 0,
    // and the two slots passed over count as needed too, six in all.
    const int first = next < kCapacity - 2 ? next : 0;
    const int needed = 4 + (next < kCapacity - 2 ? 0 : kCapacity - next);
    if (freeSlots < needed) FreeOldest(needed - freeSlots);
    SkidSegment& s = segments_[tail_];
    s.first = first;
    s.count = 0;
    if (joined) {
      // The joint keeps the place, colour and u of the old end and takes only the new variant's v,
      // so the mark goes on without a gap.
      ring[first] = last[0];
      ring[first + 1] = last[1];
      ring[first].v = vLeft;
      ring[first + 1].v = vRight;
    } else {
      ring[first] = {p.x, p.y, p.z, pointColor, 0.0f, vLeft};
      ring[first + 1] = {p.x, p.y, p.z, pointColor, 0.0f, vRight};
    }
    s.count = 4;
    distance_ = 0.0f;
    FadeAhead(first + 4);
    s.boundsMin = s.boundsMax = PositionOf(ring[first]);
    Grow(s, ring[first + 1]);
    fresh = !joined;
  }

  // The pending pair at the tyre, across the direction it moved.
  SkidSegment& s = segments_[tail_];
  const int end = s.first + s.count;
  const EffectVertex& prevLeft = ring[end - 4];
  const Vector3 m = (PositionOf(prevLeft) + PositionOf(ring[end - 3])) * 0.5f;
  const Vector3 d = p - m;
  const float length = d.Length();
  distance_ = length;
  Vector3 side = length <= 0.001f ? fallbackSide : up.Cross(d / length);
  side *= widthScale * width;
  // Tied to distance, so the texture does not stretch where pairs lie unevenly: 0.5 further adds 1
  // to u.
  const float u = prevLeft.u + 2.0f * length;
  const Vector3 left = p + side, right = p - side;
  ring[end - 2] = {left.x, left.y, left.z, pointColor, u, vLeft};
  ring[end - 1] = {right.x, right.y, right.z, pointColor, u, vRight};
  // A first point has no direction: its length is 0, so the side is fallbackSide. The start pair
  // takes the same two corners and so has its full width.
  if (fresh) {
    ring[end - 4] = ring[end - 2];
    ring[end - 3] = ring[end - 1];
    s.boundsMin = s.boundsMax = PositionOf(ring[end - 4]);
  }
  Grow(s, ring[end - 2]);
  Grow(s, ring[end - 1]);
  active_ = 1;
  variant_ = k;
}

// The box only widens until the segment is begun anew. Places the pending pair has left stay
// inside, so it may be larger than the strip but not smaller.
void SkidMarks::Grow(SkidSegment& segment, const EffectVertex& v) {
  const Vector3 p = PositionOf(v);
  for (int a = 0; a < 3; ++a) {
    segment.boundsMin[a] = std::min(segment.boundsMin[a], p[a]);
    segment.boundsMax[a] = std::max(segment.boundsMax[a], p[a]);
  }
}

void SkidMarks::EndStrip() {
  if (active_ && distance_ <= kShortEnd) {
    SkidSegment& s = segments_[tail_];
    // A longer strip loses only its pending pair. One still at its first four vertices has next to
    // no length and is cleared; the tail steps back to the segment before.
    if (s.count > 4) {
      s.count -= 2;
    } else {
      s.first = s.count = 0;
      if (tail_ != head_) tail_ = (tail_ - 1) & kSegmentMask;
    }
  }
  distance_ = 0.0f;
  active_ = 0;
}

// With n = 2 a segment of 6 keeps 4 vertices, while one of 4 is freed whole and the head moves on.
void SkidMarks::FreeOldest(int n) {
  SkidSegment& s = segments_[head_];
  if (s.count < n + 4) {
    s.first = s.count = 0;
    head_ = (head_ + 1) & kSegmentMask;
  } else {
    s.first += n;
    s.count -= n;
  }
}

// The fade compounds: as a growing strip moves up pair by pair, a slot is dimmed up to eight times
// before its turn, from 255 through 191, 143, 107, 80, 60, 45 and 33 to 24.
void SkidMarks::FadeAhead(int slot) {
  EffectVertex* ring = vertices_.get();
  for (int i = 0; i < kFadePairs; ++i) {
    const int at = (slot + 2 * i) & kRingMask;
    const uint32_t alpha = (ring[at].color >> 24) * 3 / 4;
    SetAlpha(ring[at], alpha);
    SetAlpha(ring[at + 1], alpha);
  }
}

void SkidMarks::Render(Material* material, const CameraNode& camera) {
  NodeList<SkidMarks>& marks = SkidMarkList::Marks();
  Renderer* renderer = CurrentRenderer();
  if (marks.Empty() || !renderer) return;
  // A copy, so that the nearer far plane leaves the camera's own bounds alone.
  FrustumBounds bounds = camera.bounds;
  bounds.farZ = std::min(bounds.farZ, kFarLimit);
  Frustum frustum;
  Frustum::Setup(camera.world, frustum, bounds);

  VertexBuffer* vb = renderer->GetDynamicVertexBuffer(kEffectVertexFormat, sizeof(EffectVertex));
  IndexBuffer* ib = renderer->GetDynamicIndexBuffer0();
  if (!vb || !ib) return;
  uint32_t vertexLimit = BatchLimit(*vb), indexLimit = BatchLimit(*ib);

  // Kept between calls, so two calls must not overlap.
  static SkidBatch batch;
  batch.stripCount = 0;
  batch.vertexCount = batch.indexCount = 0;
  bool begun = false;
  for (SkidMarks* mark : marks) {
    // The end test comes after the tail's segment is handled, so a ring whose head and tail are
    // equal still draws its one strip.
    for (int i = mark->head_;; i = (i + 1) & kSegmentMask) {
      const SkidSegment& s = mark->segments_[i];
      if (s.count > 0 && Frustum::TestBox(frustum, s.boundsMin, s.boundsMax)) {
        const uint32_t n = uint32_t(s.count);
        uint32_t indices = batch.stripCount > 0 ? n + 2 : n;
        if (batch.stripCount > 0 &&
            (batch.vertexCount + n > vertexLimit || batch.indexCount + indices > indexLimit ||
             batch.stripCount == SkidBatch::kMostStrips)) {
          FlushBatch(*renderer, batch, material, *vb, *ib, begun);
          // The append used up room, so both limits are read again; the strip now comes first and
          // needs no joining indices.
          vertexLimit = BatchLimit(*vb);
          indexLimit = BatchLimit(*ib);
          indices = n;
        }
        batch.strips[batch.stripCount++] = {mark->vertices_.get() + s.first, n};
        batch.vertexCount += n;
        batch.indexCount += indices;
      }
      if (i == mark->tail_) break;
    }
  }
  FlushBatch(*renderer, batch, material, *vb, *ib, begun);
  if (begun) renderer->EndMaterial();
}

NodeList<SkidMarks>& SkidMarkList::Marks() {
  static NodeList<SkidMarks> marks;
  return marks;
}

}  // namespace vv
