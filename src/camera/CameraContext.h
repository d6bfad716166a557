#pragma once

// What a camera works on while it runs: the node it places, the participant
// it follows and the two bodies it aims at. Cameras and their components
// are shared templates, so they find these only here; whoever runs a camera
// (the camera manager, through its directors) writes all four first.

#include "core/Matrix4.h"

namespace vv {

class CameraNode;
class CameraParticipant;
struct RigidBody;

struct CameraContext {
  CameraNode* node = nullptr;
  CameraParticipant* participant = nullptr;
  RigidBody* secondaryTarget = nullptr;  // target B
  RigidBody* primaryTarget = nullptr;    // target A

  // The context in use: the installed one, else an empty one.
  static CameraContext& Current();
  // The camera manager installs its own; null uninstalls.
  static void Install(CameraContext* context);

  // A target's world matrix; a missing target stands at the origin.
  static const Matrix4& Frame(const RigidBody* target);
};

}  // namespace vv
