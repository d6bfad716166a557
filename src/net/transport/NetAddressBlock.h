#pragma once

// Where a machine can be reached, as it travels inside records (the join
// request, the replicated session): 28 bytes of a 32-bit machine id (or the
// password hash of a join target), four IPv4 addresses and then four ports.
// Addresses and ports keep network byte order, the id is little-endian.
// Address i pairs with port i; entries not in use are zero.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vv::net {

struct NetEndpoint {
  std::array<uint8_t, 4> address{};  // in network order: 127.0.0.1 is {127, 0, 0, 1}
  uint16_t port = 0;                 // the number itself
};

struct NetAddressBlock {
  static constexpr size_t kSize = 28;
  static constexpr int kEntries = 4;

  uint32_t id = 0;
  std::array<NetEndpoint, kEntries> entries{};

  // The id and up to four endpoints; the entries behind them are cleared.
  void Set(uint32_t machineId, const NetEndpoint* endpoints, int count);

  void Write(unsigned char* out) const;
  static NetAddressBlock Read(const unsigned char* in);

  // Two blocks denote the same machine when their ids agree.
  bool SameMachine(const NetAddressBlock& other) const { return id == other.id; }
};

}  // namespace vv::net
