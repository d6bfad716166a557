#pragma once

// What the stunt rules, the race and the car step need of the replays'
// recorder of the track's moving props: its list of bodies (open until the
// recorder starts, at most 100), the start, the mode it follows, and the
// per-step entry the car step calls before each car physics step. The
// replay subsystem implements it; start-up installs it.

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
  // Closes the list and makes the recorder's slots for the listed bodies
  // and its buffer of `bytes`; it records nothing until its slots are
  // reset to a mode.
  virtual void Start(int count, int32_t bytes) = 0;
  // Every slot starts afresh in the cars' recorder mode (0 off, 1 record, 2
  // play): recording begins an empty stream, playback reads the
  // recording from its start.
  virtual void ResetSlots(int32_t /*kind*/) {}
  // The recording is dropped; the slots stay.
  virtual void EmptyStream() {}
  // The slots and the buffer are freed: the race is left.
  virtual void Free() {}
  // Records or plays back one step of the listed bodies.
  virtual void Step(int32_t stepMs) = 0;
};

}  // namespace vv
