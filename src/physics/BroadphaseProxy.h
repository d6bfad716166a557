#pragma once

#include <cstddef>
#include <cstdint>

namespace vv {

struct BroadphaseProxy;
struct RigidBody;

// One end of a box on a sort axis, or one of the fixed bucket markers. The
// value is fixed point (world units x 1024).
struct SortMarker {
  static constexpr uintptr_t kMinimum = 1;
  static constexpr uintptr_t kMaximum = 2;

  int32_t value = 0;
  SortMarker* prev = nullptr;
  SortMarker* next = nullptr;
  uintptr_t ownerAndKind = 0;  // proxy | kMinimum or kMaximum; 0 for a bucket marker

  BroadphaseProxy* Owner() const {
    return reinterpret_cast<BroadphaseProxy*>(ownerAndKind & ~uintptr_t(3));
  }
  bool IsMinimum() const { return (ownerAndKind & kMinimum) != 0; }
  bool IsMaximum() const { return (ownerAndKind & kMaximum) != 0; }
};

// A proxy's entry for one overlapping partner.
struct OverlapNode {
  uintptr_t partner = 0;  // the other proxy; bit 0 set on a pair's second node
  OverlapNode* next = nullptr;
  OverlapNode* prev = nullptr;

  BroadphaseProxy* Partner() const { return reinterpret_cast<BroadphaseProxy*>(partner & ~uintptr_t(1)); }
};

// Two proxies whose boxes overlap on both sort axes. The first node sits in
// the list of the proxy that had fewer overlaps when the pair was made and
// names the other; the second sits in the other's list.
struct OverlapPair {
  uint32_t mark = 0;  // set while the step's pair search holds the pair
  OverlapNode first;
  OverlapNode second;

  // The bodies the narrow phase takes as body 1 and body 2.
  BroadphaseProxy* Proxy1() const { return first.Partner(); }
  BroadphaseProxy* Proxy2() const { return second.Partner(); }

  static OverlapPair* FromNode(OverlapNode* node) {
    size_t offset = (node->partner & 1) ? offsetof(OverlapPair, second) : offsetof(OverlapPair, first);
    return reinterpret_cast<OverlapPair*>(reinterpret_cast<char*>(node) - offset);
  }
};

// A body's entry in the broad phase: its markers on the two sort axes
// (axis 0 = x, axis 1 = z), its box in fixed point and its overlaps.
struct BroadphaseProxy {
  SortMarker markers[2][2];  // [axis][0 = minimum, 1 = maximum]
  int32_t centre[3] = {};    // x, y, z
  int32_t half[3] = {};
  int32_t oldCentre[2] = {};  // x and z before the current update
  OverlapNode* overlaps = nullptr;  // sorted by the partners' serial numbers
  int32_t overlapCount = 0;
  uint32_t category = 0;
  uint32_t collideMask = 0;
  int32_t groupId = 0;  // 0 = none; one car's bodies share a non-zero id
  // Order of the overlap lists: given at insertion, so that the order (and
  // with it the simulation) does not depend on where the bodies live in
  // memory. 0 while the proxy is not in a broad phase.
  uint64_t serial = 0;
  RigidBody* body = nullptr;
};

}  // namespace vv
