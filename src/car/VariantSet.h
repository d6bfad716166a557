#pragma once

// Interchangeable meshes of one slot of a car (tires, engine, fans, nitro
// bottle): the one requested and the one in the scene.

namespace vv {

class MeshNode;

struct VariantSet {
  static constexpr int kMaxMeshes = 7;
  int requested = -1;
  int shown = -1;  // -1: none in the scene
  MeshNode* meshes[kMaxMeshes] = {};
  int count = 0;
};

}  // namespace vv
