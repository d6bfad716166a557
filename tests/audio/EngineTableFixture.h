#pragma once

// An engine sound table of the property database for the engine and car
// sound tests: every loop, fader, damage sample and the computer pair, all
// on the test folder's "engine.wav" and "tone.wav".

namespace vv::test {

inline constexpr const char* kEngineTable = R"(
Engine = {
  MinRPM = float(800), MaxRPM = float(7000), RPMSmooth = float(1), ThrottleSmooth = float(1),
  RPM_WobbleRate = int(-1),
  GearShiftGain = float(0.5), EngineMinDistance = float(5), GearShiftMinDistance = float(3),
  IsJet = bool(false),
  LoadSystem = { SteadyState = float(0.3), ThrottleScale = float(0.5), AccelerationScale = float(0) },
  CrossFader = {
    OnLow_RPM = float(2000), OnMid_RPM = float(4000), OnHigh_RPM = float(6500),
    OffLow_RPM = float(2000), OffMid_RPM = float(4000), OffHigh_RPM = float(6500), Idle_RPM = float(900),
    RPMXFader = vector3{{1, 0, 1500}, {1, 1000, 3500}, {1, 3000, 5500}, {1, 5000, 8000}},
    LoadXFader = vector3{{1, 0, 0.6}, {1, 0.4, 1}},
  },
  Samples = {
    OnLow = string("engine.wav"), OnMid = string("engine.wav"), OnHigh = string("engine.wav"),
    OffLow = string("engine.wav"), OffMid = string("engine.wav"), OffHigh = string("engine.wav"),
    IdleSample = string("engine.wav"), GearShiftSample = string("tone.wav"),
    NitroShotSample = string("engine.wav"), NitroLoopSample = string("tone.wav"),
  },
  DamageSystem = { SampleCount = int(4), Gain = float(1), GainRandom = float(0), PitchRandom = float(0),
                   SyncRPM = float(3000), TimeStep = float(100), TimeRandom = float(0) },
  DamageSamples = { Sample01 = string("engine.wav"), Sample02 = string("engine.wav"),
                    Sample03 = string("engine.wav"), Sample04 = string("engine.wav") },
  AISamples = { OnLoad = string("engine.wav"), OffLoad = string("engine.wav"),
                OnLoadRPM = float(3000), OffLoadRPM = float(2000) },
}
)";

}  // namespace vv::test
