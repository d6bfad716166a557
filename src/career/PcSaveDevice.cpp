#include "career/PcSaveDevice.h"

#include <filesystem>
#include <system_error>

#include "core/FilePath.h"

namespace vv {

PcSaveDevice::PcSaveDevice() {
  // "SaveGame" and "Savegame" are one folder: an existing one of either
  // case is kept.
  std::error_code ignored;
  std::filesystem::create_directories(ResolveDiskPath(kFolder), ignored);
}

}  // namespace vv
