// Any text as a friend's presence location (other players choose it): the
// parser refuses it or gives a block whose unused entries are empty, and
// nothing is read past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzTarget.h"
#include "online/FriendLocation.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // A location with no further entry, and one with all three.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::string>{"velvane2ps2://10.0.0.5:23756/7/9",
                                    "velvane2ps2://10.0.0.5:23756/1/2/1/2/1/2/7/9"};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::net::NetAddressBlock block;
  uint32_t session = 0;
  if (!vv::ParseFriendLocation(std::string_view(reinterpret_cast<const char*>(data), size), &block, &session))
    return 0;
  // Entries fill in order: none in use after an empty one.
  bool empty = false;
  for (const auto& e : block.entries) {
    const bool none = e.address[0] == 0 && e.address[1] == 0 && e.address[2] == 0 && e.address[3] == 0 && e.port == 0;
    if (empty && !none) std::abort();
    empty = empty || none;
  }
  return 0;
}
