// Reads arbitrary bytes as a device configuration (a block of the right size
// is made from the input as well, so that the field reader is reached), and
// checks that what is accepted writes back to a block that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/DeviceConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::DeviceConfig config;
  (void)config.Parse(data, size);
  std::vector<uint8_t> block(vv::DeviceConfig::kSize, 0);
  for (size_t i = 0; i < block.size() && i < size; ++i) block[i] = data[i];
  block[0] = 0x14, block[1] = 0x08, block[2] = 0x06, block[3] = 0x20;
  if (!config.Parse(block.data(), block.size())) std::abort();
  if (config.speakerIndex < 0 || config.speakerIndex >= vv::DeviceConfig::kSpeakerCount) std::abort();
  if (config.mixingRateIndex < 0 || config.mixingRateIndex >= vv::DeviceConfig::kMixingRateCount) std::abort();
  const std::vector<uint8_t> written = config.Serialize();
  vv::DeviceConfig again;
  if (written.size() != vv::DeviceConfig::kSize || !again.Parse(written.data(), written.size())) std::abort();
  if (again.Serialize() != written) std::abort();
  return 0;
}
