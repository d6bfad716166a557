#pragma once

// The last blasts of the race: each brightens the bloom of the views whose
// camera is near it while it is recent, and shakes the camera of every
// player near it. The list and its clock live for the process; each race
// view renderer empties them when it is made.

#include <cstdint>

#include "core/Vector3.h"
#include "world/Track.h"

namespace vv {

class CameraNode;

// "Data.Effect.ExplosionBloom"; zeros until the table is mapped.
struct ExplosionBloomSettings {
  float radius = 0;       // 0 or less: distance plays no part in the bloom
  float durationMs = 0;   // 0 or less: a second
  float bloomColor[4] = {};
  float bloomTolerance = 0, bloomScale = 0;
  float decayPower = 0;   // mapped; nothing reads it
  float cameraShakeScale = 0;

  static ExplosionBloomSettings& Get();
};

class ExplosionBloom {
 public:
  static constexpr int kMaxExplosions = 4;
  // Shakes this weak or weaker are not sent.
  static constexpr float kMinShake = 0.1f;

  struct Explosion {
    int32_t startMs;
    Vector3 position;
    float strength;
  };

  // The first call maps the settings table (a missing table is fatal) and
  // installs the blast hook; every call empties the list and the clock.
  static void Init();
  // A blast: listed while fewer than four are, and a shake posted (6041) to
  // each viewed participant whose car is within the radius.
  static void OnBlast(const Vector3& position, float strength);
  // Each view's bloom for the frame: the track's, brightened by the listed
  // blasts near the view's camera; blasts past their life leave the list.
  static void ComputeViewBloom(int count, CameraNode* const* cameras, BloomOverride* records, int32_t nowMs,
                               const BloomOverride& trackBloom);
  // The track's bloom settings as a view's record.
  static BloomOverride TrackBloom(const Track& track);

  static int Count() { return count_; }
  static const Explosion& At(int i) { return list_[i]; }

 private:
  static inline Explosion list_[kMaxExplosions] = {};
  static inline int count_ = 0;
  static inline int32_t lastFrameMs_ = 0;
  static inline bool mapped_ = false;
};

}  // namespace vv
