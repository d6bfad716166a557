#pragma once

// What the track needs of the game's level list (the script table `Levels`):
// the folders of a level. The game implements it; start-up installs it and
// holds it.

#include <optional>
#include <string>

#include "core/RefCounted.h"

namespace vv {

class LevelTable : public RefCounted<LevelTable> {
 public:
  virtual ~LevelTable() = default;
  // The entry's text field, or none when the level or the field is missing.
  virtual std::optional<std::string> GetLevelName(int level) = 0;
  virtual std::optional<std::string> GetLevelTrackPath(int level) = 0;
  virtual std::optional<std::string> GetLevelGfxSetPath(int level) = 0;
  virtual std::optional<std::string> GetLevelStagePath(int level) = 0;
};

}  // namespace vv
