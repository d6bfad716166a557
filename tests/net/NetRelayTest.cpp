#include "NetRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vv::tools {
namespace {

namespace p = platform;

// A relay whose thread got no core while two thousand datagrams came to a
// front port: once it runs it forwards every one, in the order they came,
// after the delay it was told and no more (a fixed delay reorders
// nothing).
TEST(NetRelay, DatagramsThatWaitedForTheRelaysThreadAllPassInTheirOrder) {
  constexpr int kDatagrams = 2000;
  p::SocketHandle peer[2];
  p::Ipv4Endpoint at[2];
  for (int i = 0; i < 2; ++i) {
    peer[i] = p::UdpSocket(false, false);
    ASSERT_TRUE(p::BindIpv4(peer[i], {p::HostToNet32(0x7f000001u), 0}));
    ASSERT_TRUE(p::LocalEndpoint(peer[i], &at[i]));
    p::SetReceiveBuffer(peer[i], NetRelay::kFrontBufferBytes);
  }
  NetRelay relay;
  ASSERT_TRUE(relay.Open(2, 7));
  relay.SetPeer(0, at[0]);
  relay.SetPeer(1, at[1]);
  Impairment delayed;
  delayed.minDelayMs = delayed.maxDelayMs = 20;
  relay.SetImpairment(delayed);
  const p::Ipv4Endpoint front1{p::HostToNet32(0x7f000001u), p::HostToNet16(relay.FrontPort(1))};
  unsigned char bytes[300] = {};
  for (int i = 0; i < kDatagrams; ++i) {
    std::memcpy(bytes, &i, sizeof i);
    ASSERT_EQ(p::SendToEndpoint(peer[0], bytes, int(sizeof bytes), front1), int(sizeof bytes)) << i;
  }
  relay.Start();
  std::vector<int> got;
  // The bound only guards a hang.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got.size() < size_t(kDatagrams) && std::chrono::steady_clock::now() < end) {
    p::PollEntry entry{peer[1], true, false, false, false, false};
    if (p::PollSockets(&entry, 1, 100) <= 0) continue;
    p::Ipv4Endpoint source;
    while (p::RecvFromEndpoint(peer[1], bytes, int(sizeof bytes), &source) == int(sizeof bytes)) {
      EXPECT_EQ(p::NetToHost16(source.port), relay.FrontPort(0));
      int value = 0;
      std::memcpy(&value, bytes, sizeof value);
      got.push_back(value);
    }
  }
  relay.Stop();
  const RelayCounts counts = relay.Counts();
  EXPECT_EQ(counts.received, uint64_t(kDatagrams));
  EXPECT_EQ(counts.forwarded, uint64_t(kDatagrams));
  ASSERT_EQ(got.size(), size_t(kDatagrams));
  for (int i = 0; i < kDatagrams; ++i) ASSERT_EQ(got[size_t(i)], i);
  for (p::SocketHandle s : peer) p::CloseSocket(s);
}

// Jitter counts from when a datagram reached the relay: datagrams sent
// further apart than the most jitter keep their order, also when they all
// waited for the relay's thread (counted from the read, they swapped, and
// a receiver took the older ones for stale).
TEST(NetRelay, JitterNeverSwapsDatagramsSentFurtherApartThanItEvenWhenTheyWaitedForTheRelay) {
  constexpr int kDatagrams = 12;
  p::SocketHandle peer[2];
  p::Ipv4Endpoint at[2];
  for (int i = 0; i < 2; ++i) {
    peer[i] = p::UdpSocket(false, false);
    ASSERT_TRUE(p::BindIpv4(peer[i], {p::HostToNet32(0x7f000001u), 0}));
    ASSERT_TRUE(p::LocalEndpoint(peer[i], &at[i]));
  }
  NetRelay relay;
  ASSERT_TRUE(relay.Open(2, 7));
  relay.SetPeer(0, at[0]);
  relay.SetPeer(1, at[1]);
  Impairment jitter;
  jitter.maxDelayMs = 40;
  relay.SetImpairment(jitter);
  const p::Ipv4Endpoint front1{p::HostToNet32(0x7f000001u), p::HostToNet16(relay.FrontPort(1))};
  for (int i = 0; i < kDatagrams; ++i) {
    ASSERT_EQ(p::SendToEndpoint(peer[0], &i, int(sizeof i), front1), int(sizeof i));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  relay.Start();
  std::vector<int> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got.size() < size_t(kDatagrams) && std::chrono::steady_clock::now() < end) {
    p::PollEntry entry{peer[1], true, false, false, false, false};
    if (p::PollSockets(&entry, 1, 100) <= 0) continue;
    p::Ipv4Endpoint source;
    int value = 0;
    while (p::RecvFromEndpoint(peer[1], &value, int(sizeof value), &source) == int(sizeof value)) got.push_back(value);
  }
  relay.Stop();
  std::vector<int> sent(kDatagrams);
  for (int i = 0; i < kDatagrams; ++i) sent[size_t(i)] = i;
  EXPECT_EQ(got, sent);
  for (p::SocketHandle s : peer) p::CloseSocket(s);
}

}  // namespace
}  // namespace vv::tools
