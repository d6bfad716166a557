#include "net/OverlappedUdpSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/BinnedHeap.h"
#include "net/transport/PacketBuffer.h"
#include "net/transport/PacketPool.h"

namespace vv {
namespace {

namespace p = platform;
using net::PacketBuffer;

// Two sockets bound on 127.0.0.1 and a pool of datagrams for them.
struct Loopback {
  Loopback() : pool((heap.Init(256 * 1024), heap), 16, 32) {
    for (int i = 0; i < 2; ++i) {
      raw[i] = p::UdpSocket(false, false);
      EXPECT_TRUE(p::BindIpv4(raw[i], {p::HostToNet32(0x7f000001u), 0}));
      EXPECT_TRUE(p::LocalEndpoint(raw[i], &at[i]));
      socket[i].SetSocket(raw[i]);
    }
  }
  ~Loopback() {
    for (p::SocketHandle s : raw) p::CloseSocket(s);
  }
  PacketBuffer* Datagram(uint32_t value) {
    PacketBuffer* b = PacketBuffer::Alloc(pool, {.sequence = value});
    const unsigned char record[] = {13, 4, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), 0x5a};
    EXPECT_NE(b->AppendRecord(record), nullptr);
    b->FinishHeader(0x01020304);
    return b;
  }
  // The value a received datagram carries, or -1.
  static int64_t Value(PacketBuffer* b, size_t bytes) {
    if (!b->SetReceivedLength(bytes)) return -1;
    net::RecordView record;
    int64_t value = -1;
    if (b->NextRecord(record) && record.length == 4) {
      const unsigned char* v = record.Payload();
      value = v[0] | v[1] << 8 | v[2] << 16;
    }
    b->Release();
    return value;
  }

  BinnedHeap heap{true, true};
  net::PacketPool pool;
  p::SocketHandle raw[2];
  p::Ipv4Endpoint at[2];
  OverlappedUdpSocket socket[2];
};

TEST(OverlappedUdpSocket, TwoSocketsExchangeAThousandDatagrams) {
  Loopback net;
  p::WakeEvent wake;
  std::vector<int64_t> got[2];
  for (uint32_t i = 0; i < 1000; ++i) {
    int from = int(i % 2), to = 1 - from;
    // A send that goes at once is released inside Send and never becomes
    // the completed send.
    EXPECT_FALSE(net.socket[from].Send(net.Datagram(i), net.at[to]));
    EXPECT_EQ(net.socket[from].CompletedSend(), nullptr);
    PacketBuffer* b = PacketBuffer::Alloc(net.pool, {});
    p::Ipv4Endpoint source;
    size_t bytes = 0;
    if (net.socket[to].Receive(b, &source, &bytes)) {
      EXPECT_EQ(source, net.at[from]);
      got[to].push_back(Loopback::Value(b, bytes));
      continue;
    }
    for (int tries = 0; tries < 100 && !net.socket[to].CompletedReceive(); ++tries) net.socket[to].Wait(100, &wake);
    ASSERT_NE(net.socket[to].CompletedReceive(), nullptr) << i;
    EXPECT_EQ(net.socket[to].CompletedSource(), net.at[from]);
    got[to].push_back(Loopback::Value(net.socket[to].CompletedReceive(), net.socket[to].CompletedBytes()));
  }
  for (int side = 0; side < 2; ++side) {
    ASSERT_EQ(got[side].size(), 500u);
    for (size_t k = 0; k < 500; ++k) EXPECT_EQ(got[side][k], int64_t(2 * k + 1 - side)) << side;
  }
  EXPECT_EQ(net.pool.LiveBuffers(), 0u);
}

TEST(OverlappedUdpSocket, AWaitEndsAtItsWakeUpAndATimeOutCompletesNothing) {
  Loopback net;
  p::WakeEvent wake;
  OverlappedUdpSocket& s = net.socket[1];
  EXPECT_FALSE(s.Receive(PacketBuffer::Alloc(net.pool, {}), nullptr, nullptr));
  EXPECT_EQ(s.PendingReceives(), 1u);
  // A completion first, so that the time-out has slots to clear.
  net.socket[0].Send(net.Datagram(7), net.at[1]);
  s.Wait(1000, &wake);
  ASSERT_NE(s.CompletedReceive(), nullptr);
  EXPECT_EQ(Loopback::Value(s.CompletedReceive(), s.CompletedBytes()), 7);
  EXPECT_FALSE(s.Receive(PacketBuffer::Alloc(net.pool, {}), nullptr, nullptr));
  auto start = std::chrono::steady_clock::now();
  s.Wait(30, &wake);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
  EXPECT_EQ(s.CompletedReceive(), nullptr);
  EXPECT_EQ(s.CompletedSend(), nullptr);
  EXPECT_EQ(s.PendingReceives(), 1u);

  // The wake-up ends the wait and is reset by it, whether it came before
  // the wait or during it. The wait's time-out is far beyond anything a
  // loaded machine stretches a short sleep to, so a wait that returns
  // before it, after the signal, returned for the signal; the waker's
  // pause only gives the wait time to begin and bounds nothing.
  constexpr int kLongMs = 60000;
  for (const int pauseMs : {0, 10, 10}) {
    SCOPED_TRACE(pauseMs);
    std::atomic<bool> waiting{false}, signalled{false};
    std::thread waker([&] {
      if (pauseMs == 0) {
        signalled = true;
        wake.Signal();
        return;
      }
      while (!waiting) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      signalled = true;
      wake.Signal();
    });
    if (pauseMs == 0) waker.join();
    const auto start = std::chrono::steady_clock::now();
    waiting = true;
    s.Wait(kLongMs, &wake);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(signalled) << "the wait ended before its wake-up";
    EXPECT_LT(waited, std::chrono::milliseconds(kLongMs / 2)) << "the wake-up did not end the wait";
    if (waker.joinable()) waker.join();
    EXPECT_FALSE(wake.Signalled());
    EXPECT_EQ(s.CompletedReceive(), nullptr);
  }
  EXPECT_EQ(net.pool.LiveBuffers(), 1u);  // the pending receive's
}

TEST(OverlappedUdpSocket, ASeventeenthPendingReceiveIsRefusedAndReleased) {
  Loopback net;
  p::WakeEvent wake;
  OverlappedUdpSocket& s = net.socket[1];
  for (size_t i = 0; i <= OverlappedUdpSocket::kMaxPending; ++i)
    EXPECT_FALSE(s.Receive(PacketBuffer::Alloc(net.pool, {}), nullptr, nullptr));
  EXPECT_EQ(s.PendingReceives(), OverlappedUdpSocket::kMaxPending);
  EXPECT_EQ(net.pool.LiveBuffers(), OverlappedUdpSocket::kMaxPending);
  // The sixteen that were taken still complete, the first one first.
  net.socket[0].Send(net.Datagram(9), net.at[1]);
  s.Wait(1000, &wake);
  ASSERT_NE(s.CompletedReceive(), nullptr);
  EXPECT_EQ(Loopback::Value(s.CompletedReceive(), s.CompletedBytes()), 9);
  EXPECT_EQ(s.PendingReceives(), OverlappedUdpSocket::kMaxPending - 1);
}

TEST(OverlappedUdpSocket, DestroyingReleasesEveryPendingDatagram) {
  Loopback net;
  {
    OverlappedUdpSocket s;
    s.SetSocket(net.raw[0]);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.Receive(PacketBuffer::Alloc(net.pool, {}), nullptr, nullptr));
    EXPECT_EQ(net.pool.LiveBuffers(), 3u);
  }
  EXPECT_EQ(net.pool.LiveBuffers(), 0u);
  // A send on a socket that is not one fails at once and is released.
  OverlappedUdpSocket broken;
  EXPECT_FALSE(broken.Send(net.Datagram(1), net.at[0]));
  EXPECT_EQ(broken.PendingSends(), 0u);
  EXPECT_EQ(net.pool.LiveBuffers(), 0u);
}

}  // namespace
}  // namespace vv
