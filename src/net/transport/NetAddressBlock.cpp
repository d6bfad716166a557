/*
 * Turns a machine id and its endpoints into a fixed layout and back: the id at 0, the addresses
 * from 4, the ports from 20. The id is little-endian but the ports go high byte first, so 8080 is
 * written as 1F 90.
 */
#include "net/transport/NetAddressBlock.h"

#include <cstring>

#include "core/LittleEndian.h"

namespace vv::net {

void NetAddressBlock::Set(uint32_t machineId, const NetEndpoint* endpoints, int count) {
  id = machineId;
  // Entries past the count are reset, so no endpoint of an earlier call stays; endpoints beyond
  // kEntries are dropped.
  for (int i = 0; i < kEntries; ++i) entries[i] = i < count ? endpoints[i] : NetEndpoint{};
}

void NetAddressBlock::Write(unsigned char* out) const {
  StoreLE32(out, id);
  for (int i = 0; i < kEntries; ++i) {
    std::memcpy(out + 4 + 4 * i, entries[i].address.data(), 4);
    out[20 + 2 * i] = static_cast<unsigned char>(entries[i].port >> 8);
    out[21 + 2 * i] = static_cast<unsigned char>(entries[i].port);
  }
}

NetAddressBlock NetAddressBlock::Read(const unsigned char* in) {
  NetAddressBlock block;
  block.id = LoadLE32(in);
  for (int i = 0; i < kEntries; ++i) {
    std::memcpy(block.entries[i].address.data(), in + 4 + 4 * i, 4);
    block.entries[i].port = static_cast<uint16_t>(in[20 + 2 * i] << 8 | in[21 + 2 * i]);
  }
  return block;
}

}  // namespace vv::net
