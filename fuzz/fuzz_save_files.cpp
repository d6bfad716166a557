// Puts bytes from a player's disk in the save folder as a player file, the
// options file and a file of slot header only, then runs the device's
// rescan, its slot information and reads, and the high-score reader over
// what a read hands out. No read may leave the file's bytes; a file of the
// wrong size is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FuzzTarget.h"
#include "career/HighScoreManager.h"
#include "career/PcSaveDevice.h"

namespace {

namespace fs = std::filesystem;

void Put(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(std::string(vv::PcSaveDevice::kFolder) + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vv::fuzz::ThrowOnFatal();
  // A folder of its own, so that the game's saves are never touched.
  const fs::path dir = fs::temp_directory_path() / ("velvane-fuzz-saves-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using SD = vv::SaveDevice;
  vv::PcSaveDevice device;
  // The bytes as they are, and grown to the sizes of a whole file.
  std::string player(reinterpret_cast<const char*>(data), size), options = player;
  player.resize(size > 0 && data[0] & 1 ? 16384 : size);
  options.resize(size > 0 && data[0] & 2 ? 131072 : size);
  Put("PLAYER001.sav", reinterpret_cast<const uint8_t*>(player.data()), player.size());
  Put("options.SAV", reinterpret_cast<const uint8_t*>(options.data()), options.size());
  Put("player002.sav", data, size < SD::kHeaderBytes ? size : SD::kHeaderBytes);
  device.Refresh();
  vv::SaveSlotInfo info;
  for (int32_t slot = 0; slot < 3; ++slot) device.GetSlotInfo(SD::kPlayer, slot, &info);
  device.GetSlotInfo(SD::kOptions, 0, &info);
  if (device.OpenForRead(SD::kPlayer, 1)) std::abort();
  if (vv::SaveRecord* record = device.OpenForRead(SD::kPlayer, 0)) {
    if (player.size() != 16384) std::abort();
    record->Close();
  }
  if (vv::SaveRecord* record = device.OpenForRead(SD::kOptions, 0)) {
    if (options.size() != 131072) std::abort();
    vv::HighScoreManager scores;
    scores.Read(record->payload, record->payloadSize);
    record->Close();
  }
  return 0;
}
