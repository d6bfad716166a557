#pragma once

// The phrase that names each crash bonus. The participant's crash-bonus
// text and the HUD's bonus queue both show it, so one bonus reads the same
// in both places.

#include <cstdint>

#include "game/GameMessages.h"

namespace vv {

// The phrase of a crash-bonus message id; 0 for any other id.
constexpr int32_t CrashBonusPhrase(int32_t id) {
  switch (id) {
    case msg::kFlipBonus:
      return 910;
    case msg::kWhammo:
      return 911;
    case msg::kPowerHit:
      return 912;
    case msg::kBlastOut:
      return 913;
    case msg::kRagdollBonus:
      return 914;
    case msg::kWreckBonus:
      return 915;
    default:
      return 0;
  }
}

}  // namespace vv
