// Any text as a friend's presence location (other players choose it): the
// parser refuses it or gives a block whose unused entries are empty, and
// nothing is read past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "online/FriendLocation.h"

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
