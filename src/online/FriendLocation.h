#pragma once

// Reads a friend's presence location back into the address block and
// session id of the session it names: "velvane2ps2://A.B.C.D:PORT", then
// up to three further entries "/ADDRESS/PORT" (both as the writer put
// them: network-order values read little-endian), then "/MACHINE/SESSION".
// Statuses come from other players, so anything else is refused whole: a
// missing "//", an address text over 15 characters or not a dotted quad,
// port 0 or over 65535, a number over 32 bits, zero, 2147483647 or
// the number 2147483648 where the format forbids it, more than three further
// entries, or a stray character anywhere.

#include <cstdint>
#include <string_view>

#include "net/transport/NetAddressBlock.h"

namespace vv {

bool ParseFriendLocation(std::string_view location, net::NetAddressBlock* block, uint32_t* sessionId);

}  // namespace vv
