#pragma once

// This machine's and the join target's address blocks, from the command
// line and the machine's adapters, and the small address helpers.

#include <cstdint>

#include "net/transport/NetAddressBlock.h"
#include "platform/Sockets.h"

namespace vv {

class NetContext;

// "-public_addr" (its port, else the game port), "-private_addr" (the game
// port), then the adapters' IPv4 addresses but 127.x.x.x, up to four; with
// none at all, 127.0.0.1, so that two instances on a machine without a
// network still meet. A malformed option value leaves its entry out.
net::NetAddressBlock GetLocalAddressBlock(const NetContext& context);
// Id: the hash of "-password" (as a dedicated host's machine id); entry 0
// the "-join" address (its port, else the game port).
net::NetAddressBlock GetJoinAddressBlock(const NetContext& context);
// The last four bytes of the first Ethernet adapter's hardware address in
// memory order; 0 without one.
uint32_t GetAdapterHardwareId(const NetContext& context);
// The six bytes of that address and two zero bytes, in memory order.
uint64_t GetAdapterAddress(const NetContext& context);
// The host's first IPv4 address with the port as given (address 0 when the
// name does not resolve).
platform::Ipv4Endpoint ResolveAddress(const char* hostName, uint16_t networkOrderPort);
platform::Ipv4Endpoint BroadcastAddress(uint16_t networkOrderPort);

// Between the socket layer's endpoints and the address block's entries.
net::NetEndpoint ToNetEndpoint(const platform::Ipv4Endpoint& endpoint);
platform::Ipv4Endpoint ToIpv4Endpoint(const net::NetEndpoint& endpoint);

}  // namespace vv
