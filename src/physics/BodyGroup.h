#pragma once

#include <cstdint>

namespace vv {

struct RigidBody;

// Bodies that wake together (the bodies of one car, or a heap of track
// objects): a list through the bodies' `nextInGroup`, each pointing back
// at the group.
struct BodyGroup {
  RigidBody* first = nullptr;
  int32_t count = 0;

  // Counts the body and puts it at the front of the list, its group set.
  void Add(RigidBody& body);
  // Points every member's group at this group.
  void Adopt();
  // Every member loses its group and its tentative wake.
  void Release();
};

}  // namespace vv
