/*
 * Keeps the links, ratios and torques of a tree of rotating parts. The setters store each inverse
 * beside its value, so neither may be given 0.
 */
#include "car/DrivetrainPart.h"

namespace vv {

void DrivetrainPart::Reset() {
  spin = 0.0f;
  acceleration = 0.0f;
}

void DrivetrainPart::GatherTorques() {
  float reaction = 0.0f, friction = 0.0f;
  for (DrivetrainPart* child : children) {
    if (!child) continue;
    child->GatherTorques();
    reaction += child->reactionTorque;
    friction += child->frictionTorque;
  }
  // Torque shrinks by the ratio on its way up: 200 at the children through a ratio of 4 is 50
  // here.
  reactionTorque = reaction * inverseRatio;
  frictionTorque = friction * inverseRatio;
}

void DrivetrainPart::SetInertia(float value) {
  inertia = value;
  inverseInertia = 1.0f / value;
}

void DrivetrainPart::SetRatio(float value) {
  ratio = value;
  inverseRatio = 1.0f / value;
}

void DrivetrainPart::SetChild(int side, DrivetrainPart& child) {
  children[side] = &child;
  child.parent = this;
}

// Clears this part's pointers alone; a former parent or child still points here until it is linked
// anew.
void DrivetrainPart::Unlink() {
  parent = nullptr;
  children[0] = children[1] = nullptr;
}

}  // namespace vv
