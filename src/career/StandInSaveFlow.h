#pragma once

// The cup manager with the save flow that every save and load of a player
// profile ends at once, in the next frame, writing and reading nothing.
// Stand-in: the career's save flow with the save device's profile slots.

#include "career/CupManager.h"

namespace vv {

class StandInSaveFlow : public CupManager {
 public:
  void StartSaveProfile(int32_t slot) override;
  void StartLoadProfile(int32_t slot) override;
};

}  // namespace vv
