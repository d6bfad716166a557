/*
 * Builds address blocks from command-line options and adapters, and reads the hardware address of
 * the first Ethernet adapter. Entries are gathered as socket-layer endpoints with address and port
 * in network order; ToNetEndpoint then copies the address bytes as they lie and turns only the
 * port into host order.
 */
#include "net/NetAddresses.h"

#include <cstring>

#include "core/Crc32.h"
#include "net/NetContext.h"

namespace vv {

namespace p = platform;

namespace {

bool IsLoopback(uint32_t networkOrderAddress) { return (p::NetToHost32(networkOrderAddress) >> 24) == 127; }

}  // namespace

net::NetAddressBlock GetLocalAddressBlock(const NetContext& context) {
  const uint16_t gamePort = p::HostToNet16(context.GamePort());
  net::NetEndpoint entries[net::NetAddressBlock::kEntries];
  int filled = 0;
  p::Ipv4Endpoint e;
  bool hasPort = false;
  if (p::ParseIpv4(context.Option("-public_addr"), &e, &hasPort))
    entries[filled++] = ToNetEndpoint({e.address, hasPort ? e.port : gamePort});
  if (p::ParseIpv4(context.Option("-private_addr"), &e, &hasPort))
    entries[filled++] = ToNetEndpoint({e.address, gamePort});
  if (!context.commandLineAddressesOnly) {
    // The adapters rather than the host name: a Debian host name resolves
    // to 127.0.1.1, which no other machine can reach.
    p::Adapters adapters = context.adapters();
    // The command line fills at most two of the four entries, so at least two remain for adapters.
    for (uint32_t address : adapters.addresses) {
      if (filled == net::NetAddressBlock::kEntries) break;
      if (!IsLoopback(address)) entries[filled++] = ToNetEndpoint({address, gamePort});
    }
  }
  // Also reached when only command-line addresses are allowed and neither option holds a valid
  // one.
  if (filled == 0) entries[filled++] = ToNetEndpoint({p::HostToNet32(0x7f000001u), gamePort});
  net::NetAddressBlock block;
  block.Set(context.sockets.MachineId(), entries, filled);
  return block;
}

net::NetAddressBlock GetJoinAddressBlock(const NetContext& context) {
  const char* password = context.Option("-password");
  net::NetEndpoint target;
  p::Ipv4Endpoint e;
  bool hasPort = false;
  const bool joins = p::ParseIpv4(context.Option("-join"), &e, &hasPort);
  if (joins) target = ToNetEndpoint({e.address, hasPort ? e.port : p::HostToNet16(context.GamePort())});
  net::NetAddressBlock block;
  // Without a valid join address the count is 0, and the block carries just the password's hash.
  block.Set(Crc32String(password ? password : SocketLayer::kDefaultPassword), &target, joins ? 1 : 0);
  return block;
}

uint32_t GetAdapterHardwareId(const NetContext& context) {
  p::Adapters adapters = context.adapters();
  if (!adapters.hasEthernet) return 0;
  uint32_t id;
  // Takes bytes 2 to 5 as they lie, so 0A 0B 0C 0D reads as 0x0D0C0B0A on a little-endian machine.
  std::memcpy(&id, adapters.hardwareAddress + 2, 4);
  return id;
}

uint64_t GetAdapterAddress(const NetContext& context) {
  p::Adapters adapters = context.adapters();
  if (!adapters.hasEthernet) return 0;
  // Zeroed first because the copy fills only six of the eight bytes.
  uint64_t address = 0;
  std::memcpy(&address, adapters.hardwareAddress, 6);
  return address;
}

p::Ipv4Endpoint ResolveAddress(const char* hostName, uint16_t networkOrderPort) {
  return {p::ResolveIpv4(hostName), networkOrderPort};
}

// All ones reads the same in either byte order, so the address needs no conversion.
p::Ipv4Endpoint BroadcastAddress(uint16_t networkOrderPort) { return {0xffffffffu, networkOrderPort}; }

}  // namespace vv

namespace vv {

net::NetEndpoint ToNetEndpoint(const p::Ipv4Endpoint& endpoint) {
  net::NetEndpoint out;
  std::memcpy(out.address.data(), &endpoint.address, 4);
  out.port = p::NetToHost16(endpoint.port);
  return out;
}

// Undoes ToNetEndpoint: port 23756 becomes the bytes 5C CC again.
p::Ipv4Endpoint ToIpv4Endpoint(const net::NetEndpoint& endpoint) {
  p::Ipv4Endpoint out;
  std::memcpy(&out.address, endpoint.address.data(), 4);
  out.port = p::HostToNet16(endpoint.port);
  return out;
}

}  // namespace vv
