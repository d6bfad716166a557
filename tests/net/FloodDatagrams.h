#pragma once

// The datagrams a flood sends one port: random bytes, valid headers with
// random records, every record type with random and boundary lengths,
// header lengths too large and too small, half in the names of the
// session's machines and half in strangers' names.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "net/transport/DatagramHeader.h"
#include "net/transport/NetConnection.h"

namespace vv::test {

inline constexpr int kDatagramsPerPort = 20000;

// The datagrams of one port's flood, built up front so that sending is
// as fast as the socket takes them.
inline std::vector<std::vector<uint8_t>> FloodFor(uint32_t receiver, const std::vector<uint32_t>& knownSenders, uint32_t seed) {
  std::mt19937 random(seed);
  auto byte = [&] { return uint8_t(random()); };
  std::vector<std::vector<uint8_t>> out;
  out.reserve(kDatagramsPerPort);
  for (int n = 0; n < kDatagramsPerPort; ++n) {
    const int kind = n % 4;
    std::vector<uint8_t> d;
    if (kind == 0) {
      // Random bytes of any length a socket carries here.
      d.resize(random() % 1400 + 1);
      for (uint8_t& b : d) b = byte();
      out.push_back(std::move(d));
      continue;
    }
    net::DatagramHeader header;
    // Half in the name of a machine of the session, half in the names of
    // strangers, at any send time.
    const bool known = (n / 4) % 2 != 0;
    header.sender = known ? knownSenders[size_t(random() % knownSenders.size())] : uint32_t(random());
    header.receiver = receiver;
    std::copy(net::kProtocolMagic, net::kProtocolMagic + 4, header.magic);
    header.sendTime = uint32_t(random());
    header.relayPeer = uint16_t(random() % 8);
    header.sequence = byte();
    header.flags = byte() & 0x0B;
    std::vector<uint8_t> records;
    if (kind == 1) {
      // Random records behind a valid header.
      const int count = int(random() % 6) + 1;
      for (int r = 0; r < count; ++r) {
        const uint8_t length = uint8_t(random() % 64);
        records.push_back(byte());
        records.push_back(length);
        for (int i = 0; i < length; ++i) records.push_back(byte());
      }
    } else {
      // Every record type in turn, with a boundary or random length that
      // may run past the datagram.
      const uint8_t type = uint8_t(n / 4);
      const uint8_t lengths[] = {0, 1, 2, 254, 255, uint8_t(random())};
      const uint8_t length = lengths[(n / 1024) % 6];
      records.push_back(type);
      records.push_back(length);
      const size_t present = kind == 2 ? length : random() % (size_t(length) + 1);
      for (size_t i = 0; i < present; ++i) records.push_back(byte());
    }
    const size_t h = net::kHeaderBytesInH + records.size();
    // H as it should be, too large, too small or zero.
    const uint16_t hs[] = {uint16_t(h), uint16_t(h + 1 + random() % 2000), uint16_t(random() % (h + 1)), 0};
    header.h = hs[(n / 2) % 4];
    d.resize(net::kDatagramHeaderSize);
    net::WriteDatagramHeader(header, d.data());
    d.insert(d.end(), records.begin(), records.end());
    // Sometimes a voice block behind the records.
    if (random() % 3 == 0)
      for (int i = int(random() % 40); i > 0; --i) d.push_back(byte());
    out.push_back(std::move(d));
  }
  return out;
}

// A join request (record 7, as a joiner sends it, `request` of 119 bytes)
// retold under the machine id `machine`: in the header and in the address
// block the request carries.
inline std::vector<uint8_t> JoinUnder(uint32_t receiver, uint32_t machine, const uint8_t* request) {
  net::DatagramHeader header;
  header.h = uint16_t(net::kHeaderBytesInH + net::NetConnection::kJoinRecordSize + 2);
  header.sender = machine;
  header.receiver = receiver;
  std::copy(net::kProtocolMagic, net::kProtocolMagic + 4, header.magic);
  std::vector<uint8_t> d(net::kDatagramHeaderSize);
  net::WriteDatagramHeader(header, d.data());
  d.insert(d.end(), request, request + net::NetConnection::kJoinRecordSize);
  for (int i = 0; i < 4; ++i) d[net::kDatagramHeaderSize + 2 + size_t(i)] = uint8_t(machine >> (8 * i));
  // The end mark.
  d.push_back(0);
  d.push_back(0);
  return d;
}

}  // namespace vv::test
