// Any bytes as the kit's file of pinned lobby keys, checked against a host
// and key the input names: the check answers 1, 0 or -1, never crashes, and
// a key it pins (0) is the host's pinned key at the next check (1).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzDataFile.h"
#include "platform/matchmaking/PresenceClient.h"

namespace {

constexpr const char* kPinsFile = "lobby_keys.txt";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Input: the host's length, the host, the key's first byte, then the
  // file. The seed names a host the file pins and one it does not.
  std::string seed = "\x0clobby.local";
  seed += '\x5a';
  seed += "lobby.local " + std::string(64, 'a') + "\n127.0.0.1 " + std::string(64, '0') + "\n";
  vv::fuzz::InitDataFileTarget(argc, argv, "presence-key-pins", seed.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t hostBytes = data[0] < size - 2 ? data[0] : size - 2;
  const std::string host(reinterpret_cast<const char*>(data + 1), hostBytes);
  vv::lobby::PresenceKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(data[1 + hostBytes] + i);
  const size_t at = 2 + hostBytes;
  if (!vv::fuzz::WriteDataFile(kPinsFile, data + at, size - at)) return 0;
  vv::platform::PresenceKeyPins pins(kPinsFile);
  try {
    const int first = pins.Check(host, key);
    if (first < -1 || first > 1) std::abort();
    if (first == 0 && pins.Check(host, key) != 1) std::abort();
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
