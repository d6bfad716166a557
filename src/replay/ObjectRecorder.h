#pragma once

// Stand-in: the replays' recording and playback of the props; the list of
// bodies is kept, no step is recorded or played back.

#include <vector>

#include "game/GameObjectRecorder.h"

namespace vv {

class ObjectRecorder : public GameObjectRecorder {
 public:
  void Clear() override {
    bodies.clear();
    open = true;
  }
  void AddObject(RigidBody& body) override {
    if (open && int(bodies.size()) < kMaxObjects) bodies.push_back(&body);
  }
  void Start(int, int32_t) override { open = false; }
  void Step(int32_t) override {}

  std::vector<RigidBody*> bodies;
  bool open = true;
};

}  // namespace vv
