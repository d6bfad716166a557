/*
 * Keeps one linked list of box ends per sort axis, ordered by value, and derives from their
 * crossings which boxes overlap. A body's box goes through BodyBox and StoreBox into fixed point;
 * InsertProxy then links its four markers and sweeps for partners, while MoveMarkers shifts
 * markers already linked. Crossings lead to AddPair and RemovePair, which keep one node in each
 * partner's overlap list. MoveMarkers reads what StoreBox saved, so the box must be stored first.
 * A nonzero serial marks a proxy as present and also orders the overlap lists. QuerySphere walks
 * the same x list without changing it.
 */
#include "physics/Broadphase.h"

#include <cmath>
#include <new>

#include "physics/BodyShape.h"
#include "physics/ObbWorldBounds.h"
#include "physics/RigidBody.h"

namespace vv {

namespace {

// The coordinate of each sort axis: axis 0 is x, axis 1 is z.
constexpr int kAxisCoordinate[2] = {0, 2};

// Touching counts as overlap: centres 3072 apart with halves 1024 and 2048 give 3072 <= 3072.
bool OverlapOn(const BroadphaseProxy& a, const BroadphaseProxy& b, int coordinate) {
  int64_t distance = int64_t(a.centre[coordinate]) - b.centre[coordinate];
  if (distance < 0) distance = -distance;
  return distance <= int64_t(a.half[coordinate]) + b.half[coordinate];
}

bool OverlapXZ(const BroadphaseProxy& a, const BroadphaseProxy& b) {
  return OverlapOn(a, b, 0) && OverlapOn(a, b, 2);
}

// Centre and half are each clamped to 1,024,000,000 in fixed point, so their sum or difference
// stays within 2,048,000,000 and fits an int32_t.
int32_t MinValue(const BroadphaseProxy& p, int axis) {
  int c = kAxisCoordinate[axis];
  return p.centre[c] - p.half[c];
}

int32_t MaxValue(const BroadphaseProxy& p, int axis) {
  int c = kAxisCoordinate[axis];
  return p.centre[c] + p.half[c];
}

// Links the node into a list sorted by the partners' serial numbers.
void LinkSorted(BroadphaseProxy& proxy, OverlapNode& node) {
  // The node's partner must already be set, since its serial decides the place in the list.
  uint64_t serial = node.Partner()->serial;
  OverlapNode* prev = nullptr;
  OverlapNode* at = proxy.overlaps;
  while (at && at->Partner()->serial < serial) {
    prev = at;
    at = at->next;
  }
  node.prev = prev;
  node.next = at;
  if (prev) prev->next = &node;
  else proxy.overlaps = &node;
  if (at) at->prev = &node;
  ++proxy.overlapCount;
}

// The node must be in this proxy's list, because the head and the count are changed on that
// assumption.
void Unlink(BroadphaseProxy& proxy, OverlapNode& node) {
  if (node.prev) node.prev->next = node.next;
  else proxy.overlaps = node.next;
  if (node.next) node.next->prev = node.prev;
  node.next = node.prev = nullptr;
  --proxy.overlapCount;
}

// The node of `proxy`'s list that names `partner`, or null.
OverlapNode* FindNode(const BroadphaseProxy& proxy, const BroadphaseProxy& partner) {
  // Serials ascend along the list, so the search can stop at the first one above the partner's.
  for (OverlapNode* n = proxy.overlaps; n && n->Partner()->serial <= partner.serial; n = n->next)
    if (n->Partner() == &partner) return n;
  return nullptr;
}

}  // namespace

Broadphase::Broadphase() { SetRange(kDefaultRange); }

Broadphase::~Broadphase() = default;

int32_t Broadphase::ToFixed(float value) {
  // NaN fails the comparison with itself and becomes 0; infinities are caught by the clamps below.
  if (!(value == value)) return 0;
  if (value > kCoordinateLimit) value = kCoordinateLimit;
  if (value < -kCoordinateLimit) value = -kCoordinateLimit;
  // Rounds to the nearest step of 1/1024 unit, so 1.5 becomes 1536.
  return int32_t(std::lrint(value * float(kFixedScale)));
}

void Broadphase::SetRange(float range) {
  const float width = 0.031746034f * range;  // 2 x range / 63
  for (int axis = 0; axis < 2; ++axis) {
    for (int i = 0; i < kBuckets; ++i) {
      SortMarker& marker = buckets_[axis][i];
      // On a repeated call the marker is still linked at its old value and must leave the list
      // before that value changes, or the order would break.
      if (bucketsLinked_) UnlinkMarker(marker, axis);
      marker.value = ToFixed(float(i) * width - range);
      // A zero here means no owner and no kind, which is how sweeps and crossings tell bucket
      // markers from box ends.
      marker.ownerAndKind = 0;
      InsertMarker(i > 0 ? &buckets_[axis][i - 1] : nullptr, marker, axis);
    }
  }
  bucketsLinked_ = true;
  bucketOffset_ = range + width * 0.5f;
  bucketScale_ = 1.0f / width;
}

// Boxes already stored keep the old frame until their bodies are next updated.
void Broadphase::SetFrame(const Matrix4& frame) {
  frame_ = frame;
  frameIsIdentity_ = frame == Matrix4::Identity();
}

void Broadphase::BodyBox(const RigidBody& body, Vector3& centre, Vector3& half) const {
  Matrix4 matrix = body.transform;
  if (!frameIsIdentity_) matrix = body.transform * frame_;
  if (body.shape) {
    ObbWorldBounds(body.shape->box, matrix, centre, half);
  } else {
    // A body without a shape takes part as a point at its translation.
    centre = matrix.Translation();
    half = {};
  }
}

void Broadphase::StoreBox(BroadphaseProxy& proxy, const Vector3& centre, const Vector3& half) {
  // The previous x and z, indexed by sort axis, tell MoveMarkers which way the box went. Storing
  // twice before a move would lose the position the markers still stand for.
  proxy.oldCentre[0] = proxy.centre[0];
  proxy.oldCentre[1] = proxy.centre[2];
  for (int i = 0; i < 3; ++i) {
    proxy.centre[i] = ToFixed(centre[i]);
    proxy.half[i] = ToFixed(half[i]);
    // A negative half size would put the minimum above the maximum.
    if (proxy.half[i] < 0) proxy.half[i] = 0;
  }
}

bool Broadphase::PairAllowed(const BroadphaseProxy& a, const BroadphaseProxy& b) {
  // Group 0 means no group, so two bodies that both have it can still pair.
  if (a.groupId != 0 && a.groupId == b.groupId) return false;
  // One direction is enough: a pair passes if either body's mask includes the other's category.
  return ((a.collideMask & b.category) | (a.category & b.collideMask)) != 0;
}

void Broadphase::AddBody(RigidBody& body) {
  // A body already present is left alone; linking its markers twice would corrupt the lists.
  if (body.proxy.serial) return;
  Vector3 centre, half;
  BodyBox(body, centre, half);
  InsertProxy(centre, half, body.proxy);
}

void Broadphase::UpdateBody(RigidBody& body) {
  if (!body.proxy.serial) return;
  Vector3 centre, half;
  BodyBox(body, centre, half);
  StoreBox(body.proxy, centre, half);
  MoveMarkers(body.proxy);
}

void Broadphase::UpdateActive(NodeList<RigidBody>& active) {
  // All boxes first, so that every overlap test during the moves sees the
  // new boxes of the other bodies.
  for (RigidBody* body : active) {
    if (!body->proxy.serial) continue;
    Vector3 centre, half;
    BodyBox(*body, centre, half);
    StoreBox(body->proxy, centre, half);
  }
  for (RigidBody* body : active)
    if (body->proxy.serial) MoveMarkers(body->proxy);
}

void Broadphase::InsertProxy(const Vector3& centre, const Vector3& half, BroadphaseProxy& proxy) {
  StoreBox(proxy, centre, half);
  proxy.serial = nextSerial_++;
  proxy.overlaps = nullptr;
  proxy.overlapCount = 0;
  uintptr_t owner = reinterpret_cast<uintptr_t>(&proxy);
  for (int axis = 0; axis < 2; ++axis) {
    SortMarker& min = proxy.markers[axis][0];
    SortMarker& max = proxy.markers[axis][1];
    min.ownerAndKind = owner | SortMarker::kMinimum;
    max.ownerAndKind = owner | SortMarker::kMaximum;
    min.value = MinValue(proxy, axis);
    max.value = MaxValue(proxy, axis);
    InsertMarker(BucketMarker(axis, min.value), min, axis);
    // Starting from the box's own minimum keeps the walk to its maximum short.
    InsertMarker(&min, max, axis);
  }
  for (int axis = 0; axis < 2; ++axis) {
    // The margin lets a partner be found by an end lying past the new box. For a box from 0 to 4
    // units the sweep runs to 12, so a partner from -1 to 10 is met at its maximum.
    int64_t limit = int64_t(proxy.markers[axis][1].value) + kInsertMargin;
    for (SortMarker* m = proxy.markers[axis][0].next; m && m->value <= limit; m = m->next) {
      BroadphaseProxy* other = m->Owner();
      if (!other || other == &proxy) continue;
      // A partner can be met by both its ends and on both axes; AddPair ignores the repeats.
      if (OverlapXZ(proxy, *other) && PairAllowed(proxy, *other)) AddPair(proxy, *other);
    }
  }
}

void Broadphase::RemoveProxy(BroadphaseProxy& proxy) {
  if (!proxy.serial) return;
  // From here UpdateBody passes the proxy over, and AddBody may insert it afresh.
  proxy.serial = 0;
  for (int axis = 0; axis < 2; ++axis) {
    UnlinkMarker(proxy.markers[axis][0], axis);
    UnlinkMarker(proxy.markers[axis][1], axis);
  }
  for (OverlapNode* node = proxy.overlaps; node;) {
    // The node lives inside the pair freed below, so its successor is read first.
    OverlapNode* next = node->next;
    OverlapPair* pair = OverlapPair::FromNode(node);
    OverlapNode& partnerNode = node == &pair->first ? pair->second : pair->first;
    // Just the partner's list needs unlinking; this proxy's own list is dropped whole after the
    // loop.
    Unlink(*node->Partner(), partnerNode);
    pair->~OverlapPair();
    pairPool_.Free(pair);
    --pairCount_;
    node = next;
  }
  proxy.overlaps = nullptr;
  proxy.overlapCount = 0;
}

void Broadphase::MoveMarkers(BroadphaseProxy& proxy) {
  for (int axis = 0; axis < 2; ++axis) {
    int c = kAxisCoordinate[axis];
    // Move the leading end first, so that a marker never passes its own
    // proxy's other end.
    if (proxy.centre[c] < proxy.oldCentre[axis]) {
      MoveMarker(proxy.markers[axis][0], MinValue(proxy, axis), axis);
      MoveMarker(proxy.markers[axis][1], MaxValue(proxy, axis), axis);
    } else {
      MoveMarker(proxy.markers[axis][1], MaxValue(proxy, axis), axis);
      MoveMarker(proxy.markers[axis][0], MinValue(proxy, axis), axis);
    }
  }
}

void Broadphase::MoveMarker(SortMarker& marker, int32_t value, int axis) {
  // A minimum moving down (or a maximum moving up) starts an overlap with
  // every opposite end it crosses; moving the other way ends one. Markers
  // equal to the new value are not crossed.
  BroadphaseProxy& proxy = *marker.Owner();
  const bool isMinimum = marker.IsMinimum();
  const uintptr_t crossedKind = isMinimum ? SortMarker::kMaximum : SortMarker::kMinimum;
  const int otherCoordinate = kAxisCoordinate[1 - axis];
  // The crossing settles this axis, so a start tests just the other one. An end on either axis
  // removes the pair, and RemovePair does nothing if there was none.
  auto cross = [&](SortMarker& at, bool starts) {
    BroadphaseProxy* other = at.Owner();
    // The kind test comes first because bucket markers have no owner for PairAllowed to read.
    if (!(at.ownerAndKind & crossedKind) || other == &proxy || !PairAllowed(proxy, *other)) return;
    if (!starts) RemovePair(proxy, *other);
    else if (OverlapOn(proxy, *other, otherCoordinate)) AddPair(proxy, *other);
  };
  if (value < marker.value) {
    SortMarker* at = marker.prev;
    // If no neighbour is passed the order still holds, and just the value changes. The neighbour
    // is fetched before unlinking, which clears the marker's links.
    if (at && at->value > value) {
      UnlinkMarker(marker, axis);
      for (; at && at->value > value; at = at->prev) cross(*at, isMinimum);
      // A null position here means the walk passed the head, and LinkAfter then makes the marker
      // the new head.
      LinkAfter(at, marker, axis);
    }
  } else if (value > marker.value) {
    SortMarker* at = marker.next;
    if (at && at->value < value) {
      UnlinkMarker(marker, axis);
      // Remembers the tail for a walk that runs off the end, since a null position would link at
      // the head instead.
      SortMarker* last = nullptr;
      for (; at && at->value < value; at = at->next) {
        cross(*at, !isMinimum);
        last = at;
      }
      if (at) LinkBefore(at, marker, axis);
      else LinkAfter(last, marker, axis);
    }
  }
  marker.value = value;
}

// The result may lie on either side of the value, depending on the direction walked. With markers
// 10, 20, 30 and value 25, starting at 10 gives 30 and starting at 30 gives 20; InsertMarker
// compares again to choose the side. Null comes back just for an empty list.
SortMarker* Broadphase::FindMarker(SortMarker* start, int32_t value, int axis) const {
  SortMarker* m = start ? start : head_[axis];
  if (!m) return nullptr;
  if (value < m->value) {
    while (m->prev && value < m->value) m = m->prev;
  } else {
    while (m->next && m->value < value) m = m->next;
  }
  return m;
}

void Broadphase::InsertMarker(SortMarker* start, SortMarker& marker, int axis) {
  SortMarker* at = FindMarker(start, marker.value, axis);
  if (!at) {
    marker.prev = marker.next = nullptr;
    head_[axis] = &marker;
  } else if (at->value < marker.value) {
    LinkAfter(at, marker, axis);
  } else {
    LinkBefore(at, marker, axis);
  }
}

void Broadphase::LinkAfter(SortMarker* position, SortMarker& marker, int axis) {
  if (!position) {  // at the head
    marker.prev = nullptr;
    marker.next = head_[axis];
    if (head_[axis]) head_[axis]->prev = &marker;
    head_[axis] = &marker;
    return;
  }
  marker.prev = position;
  marker.next = position->next;
  if (position->next) position->next->prev = &marker;
  position->next = &marker;
}

void Broadphase::LinkBefore(SortMarker* position, SortMarker& marker, int axis) {
  // The position must not be null; if it is the head, its null prev makes LinkAfter insert at the
  // head.
  LinkAfter(position->prev, marker, axis);
}

void Broadphase::UnlinkMarker(SortMarker& marker, int axis) {
  if (marker.prev) marker.prev->next = marker.next;
  else if (head_[axis] == &marker) head_[axis] = marker.next;
  if (marker.next) marker.next->prev = marker.prev;
  marker.prev = marker.next = nullptr;
}

// The bucket is just a starting hint: FindMarker walks either way from it, so a poor choice costs
// steps, not correctness. Values beyond the range take the first or last bucket.
SortMarker* Broadphase::BucketMarker(int axis, int32_t value) const {
  float position = (float(value) / float(kFixedScale) + bucketOffset_) * bucketScale_;
  long i = 0;  // also for NaN
  if (position > float(kBuckets - 1)) i = kBuckets - 1;
  else if (position >= 0.0f) i = std::lrint(position);
  return const_cast<SortMarker*>(&buckets_[axis][i]);
}

void Broadphase::AddPair(BroadphaseProxy& a, BroadphaseProxy& b) {
  // Both lists would show an existing pair, so the shorter one is searched.
  BroadphaseProxy& fewer = a.overlapCount <= b.overlapCount ? a : b;
  BroadphaseProxy& other = &fewer == &a ? b : a;
  if (FindNode(fewer, other)) return;
  auto* pair = new (pairPool_.Alloc()) OverlapPair;
  pair->first.partner = reinterpret_cast<uintptr_t>(&other);
  // The low bit tells the second node from the first, which relies on proxy addresses being even.
  pair->second.partner = reinterpret_cast<uintptr_t>(&fewer) | 1;
  LinkSorted(fewer, pair->first);
  LinkSorted(other, pair->second);
  ++pairCount_;
}

void Broadphase::RemovePair(BroadphaseProxy& a, BroadphaseProxy& b) {
  BroadphaseProxy& fewer = a.overlapCount <= b.overlapCount ? a : b;
  BroadphaseProxy& other = &fewer == &a ? b : a;
  OverlapNode* node = FindNode(fewer, other);
  if (!node) return;
  OverlapPair* pair = OverlapPair::FromNode(node);
  // Each node sits in the list of the proxy that the other node names, hence the crossed
  // arguments.
  Unlink(*pair->second.Partner(), pair->first);
  Unlink(*pair->first.Partner(), pair->second);
  pair->~OverlapPair();
  pairPool_.Free(pair);
  --pairCount_;
}

int Broadphase::QuerySphere(RigidBody** out, int maxOut, const Vector3& worldPoint, float radius) const {
  if (maxOut <= 0) return 0;
  Vector3 point = frameIsIdentity_ ? worldPoint : frame_.TransformPoint(worldPoint);
  int64_t p[3] = {ToFixed(point.x), ToFixed(point.y), ToFixed(point.z)};
  int64_t r = ToFixed(radius);
  int64_t low = p[0] - r;
  if (low < INT32_MIN) low = INT32_MIN;
  int count = 0;
  SortMarker* start = FindMarker(BucketMarker(0, int32_t(low)), int32_t(low), 0);
  for (SortMarker* m = start; m && m->value <= p[0] + r + kQueryMargin; m = m->next) {
    // Counting maxima alone reports a body at most once and skips the bucket markers, which have
    // no owner.
    if (!m->IsMaximum()) continue;
    const BroadphaseProxy& proxy = *m->Owner();
    bool inside = true;
    for (int c = 0; c < 3 && inside; ++c) {
      int64_t d = p[c] - proxy.centre[c];
      if (d < 0) d = -d;
      // The sphere is tested as a cube, so a box near its corner can pass. Contact alone fails:
      // distance 5000, half 3000 and radius 2000 give 0, which is not below 0.
      inside = d - proxy.half[c] - r < 0;
    }
    if (!inside) continue;
    out[count++] = proxy.body;
    if (count >= maxOut) break;
  }
  return count;
}

}  // namespace vv
