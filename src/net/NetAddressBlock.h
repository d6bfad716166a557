#pragma once

#include <cstdint>

namespace vv {

// Where a machine can be reached: its id (or, for a join target, the hash of
// the session password) and up to four IPv4 addresses with their ports, all
// in network byte order. Unused entries are 0. Two blocks name the same
// machine when their ids are equal.
struct NetAddressBlock {
  static constexpr int kEntries = 4;
  static constexpr int kSize = 28;

  uint32_t id = 0;
  uint32_t addresses[kEntries] = {};
  uint16_t ports[kEntries] = {};

  void Set(uint32_t newId, const uint32_t newAddresses[kEntries], const uint16_t newPorts[kEntries]) {
    id = newId;
    for (int i = 0; i < kEntries; ++i) {
      addresses[i] = newAddresses[i];
      ports[i] = newPorts[i];
    }
  }
  bool SameMachine(const NetAddressBlock& other) const { return id == other.id; }
};

}  // namespace vv
