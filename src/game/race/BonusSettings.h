#pragma once

// The tunables of the crash bonuses and the nitro, bound to "Settings.Bonus"
// and "Settings.Nitro" of the database loaded when a race's players are
// made. The values before binding are the ones a database without the
// tables leaves in force.

#include <cstdint>

namespace vv {

struct NitroSettings {
  float RagdollingGain = 0.0f;        // when the driver is thrown out
  float RegenerationRate = 0.0f;      // per ms, times the race position
  float RegenerationRateTest = 0.0f;  // per ms under the test rules
  int32_t AirtimeTolerance = 0;       // ms without contact before airtime pays
  float AirtimeRate = 0.0f;           // per ms of airtime
  float CarCrashMinVel = 0.0f;        // impact that pays nothing
  float CarCrashMaxVel = 1.0f;        // divisor of the impact's excess
  float CarCrashGain = 0.0f;
  float ObjectBonusFactor = 0.0f;     // scale of the object classes' prices
};

struct BonusSettings {
  // Per bonus: the impact that marks an opponent as its cause, how recent
  // the decisive hit must be (ms), and the window of earlier hits that also
  // pay (ms).
  float FlipMinCrashVelocity = 0.0f;
  int32_t FlipContactThreshold = 0;
  int32_t FlipPiggybagThreshold = 0;
  float RagdollMinCrashVelocity = 0.0f;
  int32_t RagdollContactThreshold = 0;
  int32_t RagdollPiggybagThreshold = 0;
  float WreckMinCrashVelocity = 0.0f;
  int32_t WreckContactThreshold = 0;
  int32_t WreckPiggybagThreshold = 0;
  // The three impact messages' thresholds; the last also scales the hit
  // meter.
  float WhammoCrashVelocity1 = 1e9f;
  float PowerHitCrashVelocity1 = 1e9f;
  float BlastOutCrashVelocity1 = 1e9f;
};

// The program's records, bound to the current database's tables unless
// they already are (a database loaded since gets its own values, and one
// without a table the defaults).
NitroSettings& BindNitroSettings();
BonusSettings& BindBonusSettings();
// The records as last bound (bound now if they never were): for the
// per-frame and per-hit reads, which do not look the tables up each time.
const NitroSettings& NitroSettingsInForce();
const BonusSettings& BonusSettingsInForce();

}  // namespace vv
