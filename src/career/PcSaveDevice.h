#pragma once

// The PC's save device: plain files in the folder "Savegame" of the game
// folder, found ignoring case. Every operation has finished when it
// returns. A commit replaces a file whole (a crash or a full disk leaves
// the old one), and a file that cannot be opened is a failed read. A
// commit the disk (or the player's quota) has no room for makes the device
// full: its state says so until a refresh finds room for a file again.

#include <vector>

#include "career/SaveDevice.h"

namespace vv {

class PcSaveDevice : public SaveDevice {
 public:
  static constexpr const char* kFolder = "Savegame";

  // Creates the folder when it is missing (a failure shows later, when a
  // file is written there).
  PcSaveDevice();
  const char* Folder() const override { return kFolder; }

  bool IsIdle() const override { return true; }
  // Rescans the folder unless nothing changed since the last refresh (or
  // the disk was full).
  void Refresh() override;
  void ClearError() override { lastError_ = kNoError; }
  SaveRecord* OpenForRead(int32_t kind, int32_t slot) override;
  // Only prepares the buffer: the file is written by Commit.
  SaveRecord* OpenForWrite(int32_t kind, int32_t slot, std::u16string_view name) override;
  bool Delete(int32_t kind, int32_t slot) override;
  bool Commit(SaveRecord& record) override;

 private:
  void Rescan();
  std::string PathOf(int32_t kind, int32_t slot) const;
  // Whether the folder's file system has room for the largest file; the
  // free space in KiB goes to the scripts' figure.
  bool HasRoom();

  std::vector<uint8_t> buffer_;
  SaveRecord record_;
  bool refreshed_ = false;
  bool full_ = false;
};

}  // namespace vv
