#pragma once

// Stand-in: the player's profile and its record tables.

#include "game/GameProfile.h"

namespace vv {

class NullGameProfile : public GameProfile {
 public:
  void ResetRecordTables() override {}
  void Reset() override {}
  void AddDrivenDistance(float) override {}
  void AddEjectionDistance(float) override {}
  void CountEjection() override {}
};

}  // namespace vv
