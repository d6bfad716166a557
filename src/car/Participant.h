#pragma once

// What a car reads and writes of the race participant that owns it (a
// local player, a remote player or a computer driver). The game's players
// carry this record; the car keeps a reference to it for its whole life.

#include <cstdint>

#include "car/CarTuning.h"

namespace vv {

class Car;

enum ParticipantKind : int32_t {
  kParticipantLocalHuman = 1,
  kParticipantRemote = 2,
  kParticipantComputer = 4,
};

struct Participant {
  Car* car = nullptr;
  int32_t kind = kParticipantLocalHuman;
  int32_t playerNumber = 1;  // 1-based; the address of the car's messages
  bool local = true;
  int32_t carIndex = 0;      // row of "Velvane2.Cars.Car"
  CarTuning tuning;          // the car's upgrades
  int32_t skin = 1;
  int32_t driverTexture = 0;
  bool femaleDriver = false;
  bool invulnerable = false;
  bool wrecked = false;
  int32_t wreckMode = 0;     // 0 none, 1 race, 2 stunt, 3 derby
  int32_t scoringMode = 1;   // 1 to 4
  bool finished = false;
  bool ghost = false;
  float nitroAmount = 0.0f;
  // The reset watchdog.
  int32_t watchdogMode = 0;  // 2: stuck detection
  int32_t throttleHeldMs = 0;
  int32_t contactTimerMs[2] = {};
  bool watchdogState = false, stuck = false, resetRequested = false, beingReset = false;
};

}  // namespace vv
