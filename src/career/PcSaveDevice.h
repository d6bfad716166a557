#pragma once

// The save device: the player's files in the folder "Savegame" (the options
// file, the profile slots). Made at start-up, which creates the folder, and
// deleted at shutdown.

namespace vv {

class SaveDevice {
 public:
  virtual ~SaveDevice() = default;
  virtual const char* Folder() const = 0;
};

class PcSaveDevice : public SaveDevice {
 public:
  static constexpr const char* kFolder = "Savegame";

  // Creates the folder when it is missing (a failure shows later, when a
  // file is written there).
  PcSaveDevice();
  const char* Folder() const override { return kFolder; }
};

}  // namespace vv
