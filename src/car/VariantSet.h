#pragma once

// Interchangeable meshes of one slot of a car (tires, engine, fans, nitro
// bottle): the one requested and the one in the scene.

namespace vv {

class MeshNode;
class SceneContainer;

struct VariantSet {
  static constexpr int kMaxMeshes = 7;
  int requested = -1;
  int shown = -1;  // -1: none in the scene
  MeshNode* meshes[kMaxMeshes] = {};
  int count = 0;

  // The mesh of the index, or null (out of range or an empty slot).
  MeshNode* Mesh(int index) const { return index >= 0 && index < kMaxMeshes ? meshes[index] : nullptr; }
  // Shows the mesh of the index in the scene (radius -1) in place of the
  // shown one. Nothing for the shown index or -1: only the car's variant
  // operations take a mesh out without putting another in.
  void Select(int index, SceneContainer* scene);
  // The shown mesh out of the scene; nothing shown afterwards.
  void Hide(SceneContainer* scene);
};

}  // namespace vv
