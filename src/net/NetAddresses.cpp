#include "net/NetAddresses.h"

#include <cstring>

#include "core/Crc32.h"
#include "net/NetContext.h"

namespace vv {

namespace p = platform;

namespace {

bool IsLoopback(uint32_t networkOrderAddress) { return (p::NetToHost32(networkOrderAddress) >> 24) == 127; }

}  // namespace

NetAddressBlock GetLocalAddressBlock(const NetContext& context) {
  NetAddressBlock block;
  block.id = context.sockets.MachineId();
  uint16_t gamePort = p::HostToNet16(context.GamePort());
  int filled = 0;
  p::Ipv4Endpoint e;
  bool hasPort = false;
  if (p::ParseIpv4(context.Option("-public_addr"), &e, &hasPort)) {
    block.addresses[filled] = e.address;
    block.ports[filled++] = hasPort ? e.port : gamePort;
  }
  if (p::ParseIpv4(context.Option("-private_addr"), &e, &hasPort)) {
    block.addresses[filled] = e.address;
    block.ports[filled++] = gamePort;
  }
  if (!context.commandLineAddressesOnly) {
    // The adapters rather than the host name: a Debian host name resolves
    // to 127.0.1.1, which no other machine can reach.
    p::Adapters adapters = context.adapters();
    for (uint32_t address : adapters.addresses) {
      if (filled == NetAddressBlock::kEntries) break;
      if (IsLoopback(address)) continue;
      block.addresses[filled] = address;
      block.ports[filled++] = gamePort;
    }
  }
  if (filled == 0) {
    block.addresses[0] = p::HostToNet32(0x7f000001u);
    block.ports[0] = gamePort;
  }
  return block;
}

NetAddressBlock GetJoinAddressBlock(const NetContext& context) {
  NetAddressBlock block;
  const char* password = context.Option("-password");
  block.id = Crc32String(password ? password : SocketLayer::kDefaultPassword);
  p::Ipv4Endpoint e;
  bool hasPort = false;
  if (p::ParseIpv4(context.Option("-join"), &e, &hasPort)) {
    block.addresses[0] = e.address;
    block.ports[0] = hasPort ? e.port : p::HostToNet16(context.GamePort());
  }
  return block;
}

uint32_t GetAdapterHardwareId(const NetContext& context) {
  p::Adapters adapters = context.adapters();
  if (!adapters.hasEthernet) return 0;
  uint32_t id;
  std::memcpy(&id, adapters.hardwareAddress + 2, 4);
  return id;
}

uint64_t GetAdapterAddress(const NetContext& context) {
  p::Adapters adapters = context.adapters();
  if (!adapters.hasEthernet) return 0;
  uint64_t address = 0;
  std::memcpy(&address, adapters.hardwareAddress, 6);
  return address;
}

p::Ipv4Endpoint ResolveAddress(const char* hostName, uint16_t networkOrderPort) {
  return {p::ResolveIpv4(hostName), networkOrderPort};
}

p::Ipv4Endpoint BroadcastAddress(uint16_t networkOrderPort) { return {0xffffffffu, networkOrderPort}; }

}  // namespace vv
