#pragma once

// The message ids the car posts (see core/MessageIds.h for the table's
// rule); the argument is the car's player number unless noted.

#include <cstdint>

#include "core/MessageIds.h"

namespace vv::msg {

enum : int32_t {
  kNitroUsed = 5016,
  kDriverThrownOut = 6009,    // data: the push (float)
  kDamageDealt = 6022,        // argument: the car that hit; data: the damage (float)
  kWrecked = 6028,            // player word: time; data: the wrecker's player number
  kResetRequest = 6033,
};

}  // namespace vv::msg
