/*
 * Reads the text from left to right with one cursor that the small helpers move past whatever they
 * accept. Results collect in a local block and are copied out only once the whole text has been
 * accepted, so a refusal leaves the caller's block and session id untouched.
 */
#include "online/FriendLocation.h"

namespace vv {

namespace {

// Unsigned decimal digits at `at` (at least one), at most 32 bits.
bool Number(std::string_view text, size_t* at, uint32_t* out) {
  uint64_t value = 0;
  const size_t first = *at;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
    value = value * 10 + uint64_t(text[*at] - '0');
    // Checked after every digit, so the 64-bit value cannot wrap however long the digit run is.
    if (value > 0xFFFFFFFFull) return false;
    ++*at;
  }
  *out = uint32_t(value);
  return *at > first;
}

bool Taken(uint32_t v) { return v == 2147483647u || v == 2147483648u; }

bool Expect(std::string_view text, size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

bool DottedQuad(std::string_view text, std::array<uint8_t, 4>* out) {
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !Expect(text, &at, '.')) return false;
    uint32_t part;
    const size_t first = at;
    // The length check refuses padded parts such as "0001", which would pass the 255 limit by
    // value.
    if (!Number(text, &at, &part) || part > 255 || at - first > 3) return false;
    (*out)[size_t(i)] = uint8_t(part);
  }
  return at == text.size();
}

}  // namespace

bool ParseFriendLocation(std::string_view text, net::NetAddressBlock* block, uint32_t* sessionId) {
  net::NetAddressBlock parsed;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//") return false;
  const size_t addressAt = colon + 3;
  const size_t portColon = text.find(':', addressAt);
  if (portColon == std::string_view::npos || portColon - addressAt > 15) return false;
  if (!DottedQuad(text.substr(addressAt, portColon - addressAt), &parsed.entries[0].address)) return false;
  size_t at = portColon + 1;
  uint32_t port;
  if (!Number(text, &at, &port) || port == 0 || port > 0xFFFF) return false;
  parsed.entries[0].port = uint16_t(port);
  int next = 1;
  // A pair's meaning is known only after reading it: if the text ends there it is machine and
  // session, otherwise it is one more entry.
  for (;;) {
    uint32_t a, b;
    if (!Expect(text, &at, '/') || !Number(text, &at, &a) || a == 0 || Taken(a)) return false;
    if (!Expect(text, &at, '/')) return false;
    // The session id is written signed: a minus only there, at the end.
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    if (!Number(text, &at, &b) || Taken(b)) return false;
    if (at == text.size()) {
      // A session written as "-5" is stored as 4294967291, the same 32 bits.
      parsed.id = a;
      *sessionId = negative ? uint32_t(0u - b) : b;
      *block = parsed;
      return true;
    }
    if (negative || text[at] != '/' || next >= net::NetAddressBlock::kEntries) return false;
    net::NetEndpoint& e = parsed.entries[size_t(next++)];
    // The lowest byte comes first: 16777343 is 0x0100007F and gives 127.0.0.1.
    e.address = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24)};
    // The port as it lay in memory: network order read little-endian.
    const uint16_t raw = uint16_t(b);
    // Swapping the bytes gives host order: 36895 is 0x901F and becomes 0x1F90, port 8080.
    e.port = uint16_t((raw >> 8) | (raw << 8));
  }
}

}  // namespace vv
