#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

namespace vv {

struct RigidBody;

// One contact the narrow phase reports to a body's owner (the car's damage
// code reads them).
struct CarContact {
  // Relative to the body's position, in its frame (world axes for static
  // contacts of bodies that ask for them).
  Vector3 localPosition;
  Vector3 localNormal;  // pointing towards this body
  // Pairs: this body's point velocity minus the other's; static contacts:
  // the body's point velocity.
  Vector3 relativeVelocity;
  float impulse = 0.0f;
  float share = 0.0f;  // this body's share of the blame, 0 to 2; static contacts 1
  int16_t surface = 0;
  int16_t sound = 0;
  RigidBody* body = nullptr;
  RigidBody* other = nullptr;  // none for static contacts
};

// A body's list of contact events, with a capacity fixed by its owner: the
// narrow phase appends while it is not full, the owner reads and empties it.
class CarContactList {
 public:
  explicit CarContactList(size_t capacity) { entries_.reserve(capacity); capacity_ = capacity; }

  bool Full() const { return entries_.size() >= capacity_; }
  // Appends when there is room; false when full.
  bool Append(const CarContact& contact) {
    if (Full()) return false;
    entries_.push_back(contact);
    return true;
  }
  void Clear() { entries_.clear(); }
  size_t Count() const { return entries_.size(); }
  size_t Capacity() const { return capacity_; }
  const CarContact& operator[](size_t i) const { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<CarContact> entries_;
  size_t capacity_ = 0;
};

// A hard contact, for the collision sounds and the impact effects.
struct ImpactEvent {
  Vector3 velocity;     // pairs: body 1's point velocity at the strongest contact; static: zero
  Vector3 position;     // of the strongest contact
  float strength = 0.0f;  // largest normal speed
  int16_t tag1 = 0;     // body 1's impact tag (static: the body's)
  int16_t tag2 = 0;     // pairs: body 2's impact tag; static: 2 when a contact was found, else 0
  RigidBody* body = nullptr;  // static contacts: the body; pairs: none
};

}  // namespace vv
