// Reads arbitrary text as a property database source; what is accepted is
// compiled, and the result must load and print back to the same file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!vv::ParsePropertyDbSource(text, &root, &error) || !vv::WritePropertyDb(root, &bytes, &error)) return 0;
  if (!vv::LoadPropertyDbImage(bytes, &error)) std::abort();
  std::string dumped = vv::FormatPropertyDbSource(vv::ExtractPropertyDb(*vv::GetPropertyDb()));
  vv::FreePropertyDb();
  vv::DbTable again;
  std::vector<uint8_t> rewritten;
  if (!vv::ParsePropertyDbSource(dumped, &again, &error) || !vv::WritePropertyDb(again, &rewritten, &error) ||
      rewritten != bytes)
    std::abort();
  return 0;
}
