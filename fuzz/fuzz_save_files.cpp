// Puts bytes from a player's disk in the save folder as a player file, the
// options file and a file of slot header only, then runs the device's
// rescan, its slot information and reads, the player save's loader and the
// high-score reader over what a read hands out. No read may leave the
// file's bytes; a file of the wrong size is refused; a refused player file
// changes nothing in the profile, and an accepted one writes a save that
// loads and writes again byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "FuzzCareerGarage.h"
#include "FuzzCareerProfile.h"
#include "FuzzTarget.h"
#include "career/HighScoreManager.h"
#include "career/PcSaveDevice.h"
#include "career/PlayerSave.h"

namespace {

namespace fs = std::filesystem;

void Put(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(std::string(vv::PcSaveDevice::kFolder) + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// The profile's whole payload as a save writes it.
std::vector<uint8_t> Payload(vv::PlayerProfile& profile) {
  std::vector<uint8_t> bytes(vv::PlayerProfile::kSavePayloadBytes);
  profile.WriteSave(bytes.data(), bytes.size());
  return bytes;
}

void CheckPlayerLoad(vv::SaveRecord& record) {
  vv::PlayerProfile& profile = vv::fuzz::CareerProfile();
  profile.Reset();
  profile.ResetRecordTables();
  const std::vector<uint8_t> before = Payload(profile);
  if (!vv::LoadPlayerSave(profile, record)) {
    if (Payload(profile) != before) std::abort();
    return;
  }
  const std::vector<uint8_t> first = Payload(profile);
  std::copy(first.begin(), first.end(), record.payload);
  if (!vv::LoadPlayerSave(profile, record) || Payload(profile) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::LoadCareerGarageDb();
  // A whole player file: the header of this game's format and a played
  // profile.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    vv::PlayerProfile& profile = vv::fuzz::CareerProfile();
    profile.Reset();
    profile.Career().money = 1234;
    profile.RecordTable(0).At(3).time = 4321;
    std::vector<uint8_t> file(vv::SaveDevice::kHeaderBytes, 0);
    file[0] = uint8_t(vv::SaveDevice::kFormatId);
    const std::vector<uint8_t> payload = Payload(profile);
    file.insert(file.end(), payload.begin(), payload.end());
    return std::vector<std::vector<uint8_t>>{file};
  });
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
    CheckPlayerLoad(*record);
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
