#pragma once

// How hits dent, damage and wreck cars and throw their drivers out: one
// record for races and one for derbies, mapped onto the database tables
// "Settings.RaceDamage" and "Settings.DerbyDamage". Thresholds and rates are
// per unit of the car's mass.

namespace vv {

struct DamageSettings {
  float PlayerDamageRate = 0.0f;
  float VisualDamageScale = 0.0f;
  float CarVisualDurabilityDamageScale = 0.0f;
  float ObjVisualDurabilityDamageScale = 0.0f;
  float EnvVisualDurabilityDamageScale = 0.0f;
  float CarDamageScale = 0.0f;
  float ObjDamageScale = 0.0f;
  float EnvDamageScale = 0.0f;
  float CarDurabilityDamageScale = 0.0f;
  float ObjDurabilityDamageScale = 0.0f;
  float EnvDurabilityDamageScale = 0.0f;
  float CarArmor = 0.0f;
  float ObjArmor = 0.0f;
  float EnvArmor = 0.0f;
  float CarDurabilityArmor = 0.0f;
  float ObjDurabilityArmor = 0.0f;
  float EnvDurabilityArmor = 0.0f;
  float BodyDamageRate = 0.0f;
  float EngineDamageRate = 0.0f;
  float TireDamageRate = 0.0f;
  float TireReleaseTolerance = 0.0f;
  float CarRagdollDamageScale = 0.0f;
  float ObjRagdollDamageScale = 0.0f;
  float EnvRagdollDamageScale = 0.0f;
  float CarRagdollDurabilityDamageScale = 0.0f;
  float ObjRagdollDurabilityDamageScale = 0.0f;
  float EnvRagdollDurabilityDamageScale = 0.0f;
  float RagdollSideLaunchTolerance = 0.0f;
  float RagdollFrontalLaunchTolerance = 0.0f;
  float RagdollEjectVel = 0.0f;
  float SmokeMinDamage = 0.0f;
  float SmokeAmountRange[2] = {};
  float SmokeWreckedAmount = 0.0f;

  // The program's two records (race, derby); every field 0 until mapped
  // except the tire release tolerance.
  static DamageSettings& Race();
  static DamageSettings& Derby();
  // Maps both records onto their tables of the program's database: once for
  // each database loaded (the first car made calls it). A database without
  // the tables leaves the records as they are.
  static void Register();
};

}  // namespace vv
