#include "net/SocketProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "NetTestUtil.h"

#include "core/LittleEndian.h"

namespace vv {
namespace {

namespace p = platform;


TEST(ByteRing, AnEntryStraddlingTheEndReadsBackIntact) {
  // Entries placed so that first the bytes, then the length word itself
  // wrap around the end of the buffer.
  for (uint32_t start : {ByteRing::kSize - 10, ByteRing::kSize - 2}) {
    ByteRing ring;
    std::vector<uint8_t> filler(start - 4, 0xee);
    ASSERT_TRUE(ring.Push(filler.data(), uint32_t(filler.size())));
    ring.PopFront();
    uint8_t entry[37];
    for (int i = 0; i < 37; ++i) entry[i] = uint8_t(i + 1);
    ASSERT_TRUE(ring.Push(entry, sizeof entry));
    uint8_t out[64] = {};
    ASSERT_EQ(ring.Front(out, sizeof out), 37);
    EXPECT_EQ(std::memcmp(out, entry, sizeof entry), 0) << start;
    ring.PopFront();
    EXPECT_TRUE(ring.Empty());
  }
}

TEST(ByteRing, RefusesWhatDoesNotFitAndDropsALengthItNeverHeld) {
  ByteRing ring;
  std::vector<uint8_t> big(ByteRing::kSize, 1);
  EXPECT_FALSE(ring.Push(big.data(), ByteRing::kSize - 4));  // one byte stays free
  EXPECT_TRUE(ring.Push(big.data(), ByteRing::kSize - 5));
  EXPECT_FALSE(ring.Push(big.data(), 0));
  // A length word that claims more than the ring holds.
  ByteRing corrupt;
  std::vector<uint8_t> raw;
  AppendLE32(raw, 5000);
  raw.resize(40, 0);
  corrupt.LoadRaw(ByteRing::kSize - 3, raw.data(), uint32_t(raw.size()));
  EXPECT_EQ(corrupt.Front(nullptr, 0), -1);
  EXPECT_TRUE(corrupt.Empty());
  // Fewer bytes than a length word.
  corrupt.LoadRaw(ByteRing::kSize - 1, raw.data() + 1, 3);
  EXPECT_EQ(corrupt.Front(nullptr, 0), -1);
  EXPECT_TRUE(corrupt.Empty());
}

// A TCP server on 127.0.0.1 that echoes, closes at once, or is not there.
class LoopbackServer {
 public:
  enum Mode { kEcho, kClose };
  explicit LoopbackServer(Mode mode) : mode_(mode) {
    listener_ = p::TcpSocket();
    EXPECT_TRUE(p::BindIpv4(listener_, {p::HostToNet32(0x7f000001u), 0}));
    EXPECT_EQ(p::Listen(listener_, 4), 0);
    EXPECT_TRUE(p::LocalEndpoint(listener_, &at_));
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    p::CloseSocket(listener_);
  }
  void Address(uint8_t out[p::kSockAddrSize]) const { p::EndpointToSockAddr(at_, out); }

 private:
  void Serve();

  Mode mode_;
  p::SocketHandle listener_;
  p::Ipv4Endpoint at_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void LoopbackServer::Serve() {
  p::SocketHandle peer = p::kNoSocket;
  std::vector<uint8_t> pending;
  while (!stop_) {
    if (peer < 0) {
      peer = p::Accept(listener_);
      if (peer >= 0 && mode_ == kClose) {
        p::CloseSocket(peer);
        peer = p::kNoSocket;
        continue;
      }
      if (peer < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
    }
    p::PollEntry e;
    e.socket = peer;
    e.wantRead = true;
    e.wantWrite = !pending.empty();
    p::PollSockets(&e, 1, 5);
    if (e.readable) {
      uint8_t buffer[8192];
      int n = p::Recv(peer, buffer, sizeof buffer, 0);
      if (n > 0) pending.insert(pending.end(), buffer, buffer + n);
    }
    if (!pending.empty()) {
      int n = p::Send(peer, pending.data(), int(pending.size()), 0);
      if (n > 0) pending.erase(pending.begin(), pending.begin() + n);
    }
  }
  p::CloseSocket(peer);
}

// The proxy with its network thread running.
struct RunningProxy {
  RunningProxy() : thread([this] { proxy.RunThread(stop); }) {}
  ~RunningProxy() {
    stop = true;
    proxy.Wake();
    thread.join();
  }
  SocketProxy proxy;
  std::atomic<bool> stop{false};
  std::thread thread;
};

using test::WaitFor;

// A stream socket of the proxy connecting to the server.
int ConnectTo(SocketProxy& proxy, const LoopbackServer& server) {
  uint8_t address[p::kSockAddrSize];
  server.Address(address);
  int s = proxy.Socket(p::kAfInet, p::kSockStream, 0);
  EXPECT_EQ(proxy.Connect(s, address, sizeof address), 0);
  return s;
}

int SoError(SocketProxy& proxy, int s) {
  int value = -1, length = 4;
  EXPECT_EQ(proxy.GetSockOpt(s, p::kSolSocket, p::kSoError, &value, &length), 0);
  return value;
}

TEST(SocketProxy, ReceiveOnAnEmptyRingWouldBlockAndSoErrorReportsItOnce) {
  SocketProxy proxy;
  int s = proxy.Socket(p::kAfInet, p::kSockStream, 0);
  ASSERT_GE(s, 0);
  char buffer[16];
  EXPECT_EQ(proxy.Recv(s, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(SoError(proxy, s), p::kErrWouldBlock);
  EXPECT_EQ(SoError(proxy, s), 0);
  int value, length = 4;
  EXPECT_EQ(proxy.GetSockOpt(s, p::kSolSocket, 4104, &value, &length), -1);  // no other option
}

TEST(SocketProxy, CallsAreCheckedAgainstTheSocketKindAndState) {
  SocketProxy proxy;
  int stream = proxy.Socket(p::kAfInet, p::kSockStream, 0);
  int datagram = proxy.Socket(p::kAfInet, p::kSockDgram, 0);
  uint8_t address[p::kSockAddrSize];
  p::EndpointToSockAddr({p::HostToNet32(0x7f000001u), p::HostToNet16(9)}, address);
  EXPECT_EQ(proxy.Connect(stream, address, sizeof address), 0);
  EXPECT_EQ(proxy.Connect(stream, address, sizeof address), -1);  // a second connect
  EXPECT_EQ(proxy.Connect(datagram, address, sizeof address), -1);
  EXPECT_EQ(proxy.SendTo(stream, "x", 1, 0, address, sizeof address), -1);
  EXPECT_EQ(proxy.Send(datagram, "x", 1, 0), -1);
  EXPECT_EQ(proxy.Recv(datagram, address, 1, 0), -1);
  // A datagram socket is always writable; a connecting stream socket not
  // yet; a socket without record stays in the set uncounted.
  ProxySocketSet writeSet;
  writeSet.Add(stream);
  writeSet.Add(datagram);
  writeSet.Add(999);
  EXPECT_EQ(proxy.Select(0, nullptr, &writeSet, nullptr, nullptr), 1);
  EXPECT_EQ(writeSet.count, 2u);
  EXPECT_TRUE(writeSet.Has(datagram));
  EXPECT_TRUE(writeSet.Has(999));
  EXPECT_EQ(proxy.CloseSocket(stream), 0);
  EXPECT_EQ(proxy.CloseSocket(datagram), 0);
}

TEST(SocketProxy, PlainWrappersRefuseMalformedTextAndShortBuffers) {
  EXPECT_EQ(SocketProxy::InetAddr("127.0.0.1"), p::HostToNet32(0x7f000001u));
  for (const char* bad : {"", "127.0.0", "127.0.0.1:80", "256.1.1.1", "localhost"})
    EXPECT_EQ(SocketProxy::InetAddr(bad), 0xffffffffu) << bad;
  EXPECT_STREQ(SocketProxy::InetNtoa(p::HostToNet32(0x7f000102u)), "127.0.1.2");
  EXPECT_EQ(SocketProxy::Ntohs(SocketProxy::Htons(0x1234)), 0x1234);
  char name[2] = {'#', '#'};
  EXPECT_EQ(SocketProxy::GetHostName(name, 1), -1);  // no room: nothing written
  EXPECT_EQ(name[0], '#');
  char full[256];
  EXPECT_EQ(SocketProxy::GetHostName(full, sizeof full), 0);
  EXPECT_GT(std::strlen(full), 0u);
}

TEST(SocketProxy, ANinthSocketIsMadeButNoProxiedCallWorksOnIt) {
  SocketProxy proxy;
  for (int i = 0; i < SocketProxy::kRecords; ++i) ASSERT_GE(proxy.Socket(p::kAfInet, p::kSockDgram, 0), 0);
  int ninth = proxy.Socket(p::kAfInet, p::kSockStream, 0);
  ASSERT_GE(ninth, 0);
  EXPECT_EQ(proxy.UsedRecords(), SocketProxy::kRecords);
  uint8_t address[p::kSockAddrSize] = {};
  char buffer[4];
  int value, length = 4;
  EXPECT_EQ(proxy.Connect(ninth, address, sizeof address), -1);
  EXPECT_EQ(proxy.Send(ninth, "x", 1, 0), -1);
  EXPECT_EQ(proxy.Recv(ninth, buffer, 4, 0), -1);
  EXPECT_EQ(proxy.Listen(ninth, 1), -1);
  EXPECT_EQ(proxy.GetSockOpt(ninth, p::kSolSocket, p::kSoError, &value, &length), -1);
  EXPECT_EQ(proxy.CloseSocket(ninth), -1);  // and it is closed all the same
}

// The address of a loopback port that was just free.
void ClosedPort(uint8_t out[p::kSockAddrSize]) {
  p::SocketHandle probe = p::TcpSocket();
  EXPECT_TRUE(p::BindIpv4(probe, {p::HostToNet32(0x7f000001u), 0}));
  p::Ipv4Endpoint closed;
  EXPECT_TRUE(p::LocalEndpoint(probe, &closed));
  p::CloseSocket(probe);
  p::EndpointToSockAddr(closed, out);
}

TEST(SocketProxy, AConnectToAClosedPortFails) {
  RunningProxy running;
  SocketProxy& proxy = running.proxy;
  uint8_t address[p::kSockAddrSize];
  ClosedPort(address);
  int s = proxy.Socket(p::kAfInet, p::kSockStream, 0);
  ASSERT_EQ(proxy.Connect(s, address, sizeof address), 0);
  ProxySocketSet errors;
  ASSERT_TRUE(WaitFor([&] {
    errors.count = 0;
    errors.Add(s);
    return proxy.Select(0, nullptr, nullptr, &errors, nullptr) == 1;
  }));
  EXPECT_EQ(proxy.Find(s)->callState.load(), SocketProxy::kCallFailed);
  EXPECT_EQ(SoError(proxy, s), p::kErrConnectionRefused);
  EXPECT_EQ(proxy.Send(s, "x", 1, 0), -1);
  EXPECT_EQ(SoError(proxy, s), p::kErrTimedOut);
  proxy.CloseSocket(s);
}

TEST(SocketProxy, ConnectingOrListeningOverTwentySecondsFailsWithTimedOut) {
  SocketProxy proxy;  // its thread's rounds run by hand
  int s = proxy.Socket(p::kAfInet, p::kSockStream, 0);
  uint8_t address[p::kSockAddrSize];
  p::EndpointToSockAddr({p::HostToNet32(0x7f000001u), 0}, address);
  ASSERT_EQ(proxy.Bind(s, address, sizeof address), 0);
  ASSERT_EQ(proxy.Listen(s, 1), 0);
  proxy.ThreadRound(0, 0);
  EXPECT_EQ(proxy.Find(s)->threadState.load(), SocketProxy::kThreadConnecting);
  proxy.ThreadRound(SocketProxy::kConnectTimeoutMs, 0);
  EXPECT_EQ(proxy.Find(s)->threadState.load(), SocketProxy::kThreadConnecting);  // not beyond yet
  proxy.ThreadRound(1, 0);
  ProxySocketSet errors;
  errors.Add(s);
  EXPECT_EQ(proxy.Select(0, nullptr, nullptr, &errors, nullptr), 1);
  EXPECT_EQ(SoError(proxy, s), p::kErrTimedOut);
  proxy.CloseSocket(s);
  proxy.ThreadRound(0, 0);
  EXPECT_EQ(proxy.UsedRecords(), 0);
}

// The network thread may come round between the caller's socket and its
// connect: a stream socket not yet connecting is left alone (polled, an
// unconnected socket reads as hung up and its connect failed untried).
TEST(SocketProxy, ARoundBetweenSocketAndConnectLeavesTheConnectToSucceed) {
  LoopbackServer server(LoopbackServer::kEcho);
  SocketProxy proxy;  // its thread's rounds run by hand
  int s = proxy.Socket(p::kAfInet, p::kSockStream, 0);
  proxy.ThreadRound(0, 0);
  uint8_t address[p::kSockAddrSize];
  server.Address(address);
  ASSERT_EQ(proxy.Connect(s, address, sizeof address), 0);
  // Read as the presence client reads while it connects: nothing yet is
  // no error.
  char buffer[4] = {};
  ASSERT_TRUE(WaitFor([&] {
    proxy.ThreadRound(1, 5);
    const int got = proxy.Recv(s, buffer, sizeof buffer, 0);
    EXPECT_TRUE(got == -1 && proxy.Find(s)->lastError.load() == p::kErrWouldBlock);
    return proxy.Find(s)->callState.load() == SocketProxy::kCallConnected;
  }));
  ASSERT_EQ(proxy.Send(s, "x", 1, 0), 1);
  int n = -1;
  ASSERT_TRUE(WaitFor([&] {
    proxy.ThreadRound(1, 5);
    n = proxy.Recv(s, buffer, sizeof buffer, 0);
    return n != -1 || proxy.Find(s)->lastError.load() != p::kErrWouldBlock;
  }));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(buffer[0], 'x');
  proxy.CloseSocket(s);
  proxy.ThreadRound(0, 0);
}

// The network thread pushes a connect's outcome whenever it comes, also
// just after a receive took the state results and before it looks at the
// data. The caller must still see the outcome, in its order: connected
// before the stream's end, a refusal as a failure; never taken for data
// and dropped, leaving the socket connecting for good.
TEST(SocketProxy, AConnectOutcomePushedWhileAReceiveLooksStillReachesTheCaller) {
  struct Case {
    const char* name;
    bool serverThere;
    int received;   // what the first receive that does not wait gives
    int callState;  // and the socket's state then
  };
  const Case cases[] = {
      {"server closes", true, 0, SocketProxy::kCallConnected},
      {"port closed", false, -1, SocketProxy::kCallFailed},
  };
  for (const Case& c : cases) {
    LoopbackServer server(LoopbackServer::kClose);
    uint8_t address[p::kSockAddrSize];
    if (c.serverThere) server.Address(address);
    else ClosedPort(address);
    SocketProxy proxy;  // its thread's rounds run by hand, from the hook
    int s = proxy.Socket(p::kAfInet, p::kSockStream, 0);
    ASSERT_EQ(proxy.Connect(s, address, sizeof address), 0);
    SocketProxy::Record* r = proxy.Find(s);
    bool pushed = false;
    proxy.afterStateResults = [&] {
      if (pushed) return;
      pushed = true;
      // Everything the thread will say: the outcome, and the server's close.
      EXPECT_TRUE(WaitFor([&] {
        proxy.ThreadRound(1, 5);
        return r->threadState.load() == SocketProxy::kThreadFailed || r->readClosed;
      })) << c.name;
    };
    char buffer[8];
    int n = -1;
    for (int call = 0; call < 4 && n == -1; ++call) {
      n = proxy.Recv(s, buffer, sizeof buffer, 0);
      if (n == -1 && r->lastError.load() != p::kErrWouldBlock) break;
    }
    EXPECT_TRUE(pushed) << c.name;
    EXPECT_EQ(n, c.received) << c.name;
    EXPECT_EQ(r->callState.load(), c.callState) << c.name;
    proxy.afterStateResults = nullptr;
    proxy.CloseSocket(s);
    proxy.ThreadRound(0, 0);
  }
}

// The same for a datagram socket's failure pushed while it receives.
TEST(SocketProxy, ADatagramFailurePushedWhileAReceiveLooksIsNotDropped) {
  SocketProxy proxy;
  int s = proxy.Socket(p::kAfInet, p::kSockDgram, 0);
  SocketProxy::Record* r = proxy.Find(s);
  bool pushed = false;
  proxy.afterStateResults = [&] {
    if (pushed) return;
    pushed = true;
    uint8_t failed[8];
    StoreLE32(failed, SocketProxy::kSocketFailed);
    StoreLE32(failed + 4, uint32_t(p::kErrConnectionRefused));
    r->results.Push(failed, sizeof failed);
  };
  char buffer[8];
  for (int call = 0; call < 2; ++call) EXPECT_EQ(proxy.RecvFrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), -1);
  proxy.afterStateResults = nullptr;
  ProxySocketSet errors;
  errors.Add(s);
  EXPECT_EQ(proxy.Select(0, nullptr, nullptr, &errors, nullptr), 1);
  EXPECT_EQ(r->callState.load(), SocketProxy::kCallFailed);
  proxy.CloseSocket(s);
}

TEST(SocketProxy, AServerThatClosesGivesAnEmptyReceive) {
  LoopbackServer server(LoopbackServer::kClose);
  RunningProxy running;
  SocketProxy& proxy = running.proxy;
  int s = ConnectTo(proxy, server);
  char buffer[8];
  int n = -1;
  ASSERT_TRUE(WaitFor([&] { return (n = proxy.Recv(s, buffer, sizeof buffer, 0)) != -1; }));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(proxy.Find(s)->callState.load(), SocketProxy::kCallConnected);
  proxy.CloseSocket(s);
  EXPECT_TRUE(WaitFor([&] { return proxy.UsedRecords() == 0; }));
}

TEST(SocketProxy, AMegabyteEchoedThroughTheProxyComesBackIntact) {
  LoopbackServer server(LoopbackServer::kEcho);
  RunningProxy running;
  SocketProxy& proxy = running.proxy;
  int s = ConnectTo(proxy, server);
  ProxySocketSet writable;
  ASSERT_TRUE(WaitFor([&] {
    writable.count = 0;
    writable.Add(s);
    return proxy.Select(0, nullptr, &writable, nullptr, nullptr) == 1;
  }));
  std::vector<uint8_t> sent(1 << 20), got;
  uint32_t x = 12345;
  for (uint8_t& b : sent) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  size_t offset = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A small receive buffer, so that results are handed out in pieces.
  uint8_t buffer[1000];
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
    if (offset < sent.size()) {
      int n = proxy.Send(s, sent.data() + offset, int(std::min<size_t>(sent.size() - offset, 3000)), 0);
      if (n > 0) offset += size_t(n);
    }
    int n = proxy.Recv(s, buffer, sizeof buffer, 0);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
    if (n < 0 && (offset == sent.size() || n == -1)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  proxy.CloseSocket(s);
}

TEST(SocketProxy, DatagramsTravelThroughTheProxyAndAShortBufferIsNotOverrun) {
  RunningProxy running;
  SocketProxy& proxy = running.proxy;
  p::SocketHandle peer = p::UdpSocket(false, false);
  ASSERT_TRUE(p::BindIpv4(peer, {p::HostToNet32(0x7f000001u), 0}));
  p::Ipv4Endpoint peerAt;
  ASSERT_TRUE(p::LocalEndpoint(peer, &peerAt));
  uint8_t to[p::kSockAddrSize];
  p::EndpointToSockAddr(peerAt, to);
  int s = proxy.Socket(p::kAfInet, p::kSockDgram, 0);
  EXPECT_EQ(proxy.SendTo(s, "hello", 5, 0, to, sizeof to), 5);
  char got[16] = {};
  p::Ipv4Endpoint from;
  int n = -1;
  ASSERT_TRUE(WaitFor([&] { return (n = p::RecvFromEndpoint(peer, got, sizeof got, &from)) > 0; }));
  EXPECT_STREQ(got, "hello");
  ASSERT_GT(p::SendToEndpoint(peer, "0123456789", 10, from), 0);
  ProxySocketSet readable;
  ASSERT_TRUE(WaitFor([&] {
    readable.count = 0;
    readable.Add(s);
    return proxy.Select(0, &readable, nullptr, nullptr, nullptr) == 1;
  }));
  char small[8];
  std::memset(small, '#', sizeof small);
  uint8_t source[p::kSockAddrSize + 4];
  std::memset(source, '#', sizeof source);
  int sourceLength = 8;  // shorter than an address
  EXPECT_EQ(proxy.RecvFrom(s, small, 4, 0, source, &sourceLength), 4);
  EXPECT_EQ(std::string(small, 8), "0123####");
  EXPECT_EQ(source[8], '#');
  EXPECT_EQ(sourceLength, p::kSockAddrSize);
  p::Ipv4Endpoint source4;
  uint8_t full[p::kSockAddrSize];
  std::memcpy(full, source, 8);
  std::memset(full + 8, 0, 8);
  ASSERT_TRUE(p::SockAddrToEndpoint(full, p::kSockAddrSize, &source4));
  EXPECT_EQ(source4, peerAt);
  EXPECT_EQ(proxy.RecvFrom(s, small, 4, 0, nullptr, nullptr), -1);  // the rest went with it
  proxy.CloseSocket(s);
  p::CloseSocket(peer);
}

}  // namespace
}  // namespace vv
