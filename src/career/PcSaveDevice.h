#pragma once

// The save device: the player's files in the folder "Savegame" (the options
// file, the profile slots). Program-wide (RefCounted): start-up installs the
// PC's device and makes it, which creates the folder; shutdown ends it.

#include "core/RefCounted.h"

namespace vv {

class SaveDevice : public RefCounted<SaveDevice> {
 public:
  virtual ~SaveDevice() = default;
  virtual const char* Folder() const = 0;
};

// Stand-in: the career's save device with the profile slots and save files.
class PcSaveDevice : public SaveDevice {
 public:
  static constexpr const char* kFolder = "Savegame";

  // Creates the folder when it is missing (a failure shows later, when a
  // file is written there).
  PcSaveDevice();
  const char* Folder() const override { return kFolder; }
};

}  // namespace vv
