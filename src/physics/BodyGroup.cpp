/*
 * Keeps a group's members in a list threaded through the bodies, so joining allocates nothing.
 */
#include "physics/BodyGroup.h"

#include "physics/RigidBody.h"

namespace vv {

void BodyGroup::Add(RigidBody& body) {
  body.group = this;
  body.nextInGroup = first;
  first = &body;
  ++count;
}

void BodyGroup::Adopt() {
  for (RigidBody* body = first; body; body = body->nextInGroup) body->group = this;
}

// The list itself, first and count stay as they were.
void BodyGroup::Release() {
  for (RigidBody* body = first; body; body = body->nextInGroup) {
    body->group = nullptr;
    body->flags &= ~uint32_t(kBodyTentativeWake);
  }
}

}  // namespace vv
