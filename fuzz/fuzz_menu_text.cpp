// Texts the menus take from outside: a phrase or script text used as a
// format with one number, and the key presses of the test hook. Any input
// gives a text within the scripts' buffer and presses of real keys in
// time order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/flow/ScriptedKeys.h"
#include "gui/WideFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string format;
  for (size_t i = 0; i + 1 < size; i += 2) format += char16_t(data[i] | data[i + 1] << 8);
  int value = 0;
  if (size >= 4) std::memcpy(&value, data, sizeof value);
  if (vv::FormatWideWithInteger(format, value).size() >= vv::kWideFormatUnits) std::abort();
  if (vv::FormatWideWithFloat(format, double(value) / 7.0).size() >= vv::kWideFormatUnits) std::abort();

  const vv::ScriptedKeys keys = vv::ScriptedKeys::Parse(std::string(reinterpret_cast<const char*>(data), size));
  int64_t last = 0;
  for (const vv::ScriptedKeys::Press& press : keys.Presses()) {
    if (press.key == 0 || press.ms < last) std::abort();
    last = press.ms;
  }
  return 0;
}
