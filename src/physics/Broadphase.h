#pragma once

#include <cstdint>

#include "core/Matrix4.h"
#include "core/NodeList.h"
#include "core/ObjectPool.h"
#include "core/Vector3.h"
#include "physics/BroadphaseProxy.h"

namespace vv {

struct RigidBody;

// Sweep and prune on the two horizontal axes (x and z) in fixed point
// (world units x 1024). Every body in the world has a proxy whose overlap
// list holds the bodies whose boxes overlap its own on both axes; the list
// is kept up to date incrementally as markers cross each other. Fixed
// bucket markers spread over ±range serve as start hints for insertions and
// queries. The vertical axis is left to the caller's pair search.
// Destroying it touches no proxy: bodies still inside must not be used with
// it, or re-added anywhere, afterwards.
class Broadphase {
 public:
  static constexpr int kBuckets = 64;
  static constexpr int32_t kFixedScale = 1024;
  // Insertion looks this far beyond a new box for partners; the sphere
  // query this far beyond the sphere for maximum markers.
  static constexpr int32_t kInsertMargin = 8 * kFixedScale;
  static constexpr int32_t kQueryMargin = 16 * kFixedScale;
  // Coordinates are clamped to this many units before conversion, so that
  // far-flung or broken bodies cannot overflow the fixed-point values.
  static constexpr float kCoordinateLimit = 1.0e6f;
  static constexpr float kDefaultRange = 768.0f;

  Broadphase();
  ~Broadphase();
  Broadphase(const Broadphase&) = delete;
  Broadphase& operator=(const Broadphase&) = delete;

  // Rebuilds the bucket markers for bodies within ±range on x and z.
  void SetRange(float range);
  // Applied to every body matrix and query point before boxes are taken.
  void SetFrame(const Matrix4& frame);
  const Matrix4& Frame() const { return frame_; }

  void AddBody(RigidBody& body);
  void RemoveProxy(BroadphaseProxy& proxy);
  // Re-sorts one body after it has moved.
  void UpdateBody(RigidBody& body);
  // Re-sorts every body of the list: all new boxes first, then the moves.
  void UpdateActive(NodeList<RigidBody>& active);
  // Bodies whose boxes reach into the sphere (strictly), at most maxOut.
  int QuerySphere(RigidBody** out, int maxOut, const Vector3& point, float radius) const;

  // The pair filter: not one car, and categories and masks match.
  static bool PairAllowed(const BroadphaseProxy& a, const BroadphaseProxy& b);

  SortMarker* Head(int axis) const { return head_[axis]; }
  int64_t PairCount() const { return pairCount_; }
  // Calls fn(proxy) for every proxy in the broad phase, in x order.
  template <class Fn>
  void ForEachProxy(Fn fn) const {
    for (SortMarker* m = head_[0]; m; m = m->next)
      if (m->IsMinimum()) fn(*m->Owner());
  }

 private:
  static int32_t ToFixed(float value);
  void BodyBox(const RigidBody& body, Vector3& centre, Vector3& half) const;
  static void StoreBox(BroadphaseProxy& proxy, const Vector3& centre, const Vector3& half);
  void InsertProxy(const Vector3& centre, const Vector3& half, BroadphaseProxy& proxy);
  void MoveMarkers(BroadphaseProxy& proxy);
  void MoveMarker(SortMarker& marker, int32_t value, int axis);
  void InsertMarker(SortMarker* start, SortMarker& marker, int axis);
  void UnlinkMarker(SortMarker& marker, int axis);
  void LinkAfter(SortMarker* position, SortMarker& marker, int axis);
  void LinkBefore(SortMarker* position, SortMarker& marker, int axis);
  SortMarker* FindMarker(SortMarker* start, int32_t value, int axis) const;
  SortMarker* BucketMarker(int axis, int32_t value) const;
  void AddPair(BroadphaseProxy& a, BroadphaseProxy& b);
  void RemovePair(BroadphaseProxy& a, BroadphaseProxy& b);

  Matrix4 frame_;
  bool frameIsIdentity_ = true;
  SortMarker* head_[2] = {nullptr, nullptr};
  SortMarker buckets_[2][kBuckets];
  bool bucketsLinked_ = false;
  float bucketOffset_ = 0.0f;
  float bucketScale_ = 0.0f;
  ObjectPool pairPool_{sizeof(OverlapPair), 2048, ObjectPool::kFixedBlocks};
  int64_t pairCount_ = 0;
  uint64_t nextSerial_ = 1;
};

}  // namespace vv
