#pragma once

// A detachable part of a car (hood, door, bumper, ...) on its own mesh
// node. The car owns its parts.

namespace vv {

class SceneNode;

class CarPart {
 public:
  virtual ~CarPart() = default;
  // The part's mesh node, owned by the car's model; its name is the mesh's.
  SceneNode* node = nullptr;
};

}  // namespace vv
