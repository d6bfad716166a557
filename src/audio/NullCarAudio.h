#pragma once

// Stand-in: the cars' engine, chassis, surface and impact sounds. The
// records keep their starting values and no sound plays.

#include "car/CarAudio.h"

namespace vv {

class NullCarAudio : public CarAudio {
 public:
  void InitChassisState(ChassisSound& sound) override { sound = {}; }
  void InitEngine(EngineSound& sound) override { sound = {}; }
  void InitSurfaceState(SurfaceSound& sound) override { sound = {}; }
  void InitImpactState(ImpactSound& sound) override { sound = {}; }
  void PlayGearShift(EngineSound&, int) override {}
  void TriggerEvent(int, const RigidBody&, float) override {}
};

}  // namespace vv
