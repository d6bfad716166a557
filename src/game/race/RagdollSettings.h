#pragma once

// The tunables of the driver's rag-doll flight: the stunt launch, the
// nudges and the aftertouch, per body part where the Part's body order
// applies ("Head" ... "LowerLegR"). BindRagdollSettings copies the named
// tables into the records at every race build and then drops the tables,
// so later changes in the database do not reach the flight.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

struct LaunchSettings {
  int32_t Timer = 1000;          // ms: the meter's period base
  int32_t TimerSlowdown = 0;     // set: the period is not multiplied by 4
  float MinAngle = 0.0f, MaxAngle = 1.0f;  // radians
  float PowerMulLow = 0.0f, PowerMulHigh = 0.0f;
  float CarPowerMul = 0.0f, CarPowerAdd = 0.0f;
  int32_t NumNudges = 0;         // -1: the nudge button arms a water skim
  float NudgePower = 0.0f;
  float AftertouchPower[2] = {};  // sideways, vertical
  float AftertouchSlowdown = 1.0f;
  float ExtraGravity = 0.0f;
  Vector3 Wind;                  // force per ms
  float MinWaterVelocity = 0.0f; // slower landings sink
  float MaxWaterAngle = 1.0f;    // steeper landings sink
  int32_t MinWaterTime = 0;      // ms of skimming before a skim
};

// One value per rag-doll body part.
struct BodyPartSettings {
  static constexpr int kParts = 11;
  float value[kParts] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

LaunchSettings& RagdollLaunch();
BodyPartSettings& RagdollNudge();
BodyPartSettings& RagdollAftertouch();

// Copies the tables (a null or missing name leaves its record) and drops
// them from the database.
void BindRagdollSettings(const char* launchTable, const char* nudgeTable, const char* aftertouchTable);

}  // namespace vv
