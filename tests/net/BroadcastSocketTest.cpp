// The LAN broadcast socket of the transport, on real sockets on 127.0.0.1
// (a datagram addressed to the other machine's broadcast port stands for a
// broadcast).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TransportSim.h"

namespace vv {
namespace {

namespace p = platform;

struct BroadcastMachine {
  explicit BroadcastMachine(int index) : sim(index, &clock) {
    for (p::SocketHandle* s : {&game, &broadcast}) {
      *s = p::UdpSocket(false, false);
      EXPECT_TRUE(p::BindIpv4(*s, {p::HostToNet32(0x7f000001u), 0}));
    }
    EXPECT_TRUE(p::LocalEndpoint(broadcast, &broadcastAt));
    transport = std::make_unique<net::NetTransport>(sim.context, &game, &broadcast);
  }
  ~BroadcastMachine() {
    transport.reset();
    p::CloseSocket(game);
    p::CloseSocket(broadcast);
  }
  uint32_t clock = 1000;
  test::SimMachine sim;
  p::SocketHandle game = p::kNoSocket, broadcast = p::kNoSocket;
  p::Ipv4Endpoint broadcastAt;
  std::unique_ptr<net::NetTransport> transport;
};

TEST(BroadcastSocket, QueuedBroadcastIsReceivedAndHandedOutRecordByRecord) {
  BroadcastMachine a(0), b(1);
  const std::vector<unsigned char> search = test::Record(net::kRecordLanSearch, std::vector<unsigned char>(12, 0x42));
  a.transport->QueueBroadcastDatagram(b.broadcastAt, search.data());
  // A datagram of another protocol on the broadcast port is dropped.
  const unsigned char stranger[30] = {1, 2, 3};
  p::SendToEndpoint(a.game, stranger, sizeof stranger, b.broadcastAt);

  const unsigned char* got = nullptr;
  p::Ipv4Endpoint from;
  for (int pass = 0; pass < 200 && !got; ++pass) {
    a.transport->Update();
    b.transport->Update();
    got = b.transport->PopBroadcast(&from);
  }
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(got, got + search.size()), search);
  EXPECT_EQ(from, a.broadcastAt);
  EXPECT_EQ(b.transport->PopBroadcast(), nullptr);
  for (int pass = 0; pass < 5; ++pass) b.transport->Update();
  EXPECT_EQ(b.transport->PopBroadcast(), nullptr);
}

}  // namespace
}  // namespace vv
