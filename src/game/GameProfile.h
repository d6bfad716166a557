#pragma once

// What the game object needs of the player's profile, which it embeds for
// its whole life: the profile's record tables cleared when it is made, and
// the profile reset to its defaults once the settings files are read. The
// career subsystem implements it; start-up installs it.

#include "core/RefCounted.h"

namespace vv {

class GameProfile : public RefCounted<GameProfile> {
 public:
  virtual ~GameProfile() = default;
  // Empties the two record tables kept with the profile.
  virtual void ResetRecordTables() = 0;
  // The profile's defaults: no name, no progress, the default options.
  virtual void Reset() = 0;
  // The local player's statistics of career races, in metres: the distance
  // driven and the distance its thrown driver flew.
  virtual void AddDrivenDistance(float metres) = 0;
  virtual void AddEjectionDistance(float metres) = 0;
  // One more time the driver was thrown out.
  virtual void CountEjection() = 0;
};

}  // namespace vv
