#pragma once

// What the stunt rules and the car step need of the replays' recorder of
// the track's moving props: its list of bodies (open until the recorder
// starts, at most 100), the start, and the per-step entry the car step
// calls before each car physics step. The replay subsystem implements it;
// start-up installs it.

#include <cstdint>

#include "core/RefCounted.h"

namespace vv {

struct RigidBody;

class GameObjectRecorder : public RefCounted<GameObjectRecorder> {
 public:
  static constexpr int kMaxObjects = 100;

  virtual ~GameObjectRecorder() = default;
  // An empty, open list.
  virtual void Clear() = 0;
  // Appends the body while the list is open and not full; else nothing.
  virtual void AddObject(RigidBody& body) = 0;
  // Closes the list and starts the recorder for the listed bodies, with
  // room for `steps` steps, and empties its slots.
  virtual void Start(int count, int32_t steps) = 0;
  // Records or plays back one step of the listed bodies.
  virtual void Step(int32_t stepMs) = 0;
};

}  // namespace vv
