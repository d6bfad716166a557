#pragma once

// The track's scene container. The spatial grid that files the scene's
// nodes in cells comes with the track geometry; until then a node is not
// filed and nothing is culled by cell.

#include "render/SceneContainer.h"

namespace vv {

class TrackScene : public SceneContainer {
 public:
  void Insert(SceneNode&, float) override {}

 protected:
  void Unfile(SceneNode&) override {}
  void Refile(SceneNode&) override {}
};

}  // namespace vv
