#pragma once

// Socket calls for the online kit that never block and never touch the
// network themselves. Each proxied socket has a command ring, which the
// calls fill (send, send-to, connect, listen, close), and a result ring,
// which they empty (received data, connection events, errors). The network
// thread runs the commands, waits on every proxied socket at once and fills
// the result rings, so all of the kit's socket traffic happens on one
// thread. The calls keep the BSD socket calls' signatures and error
// numbers (platform/Sockets.h); the kit is handed them as a table.

#include <atomic>
#include <cstdint>
#include <functional>

#include "net/ByteRing.h"
#include "platform/Sockets.h"

namespace vv {

// The kit's socket set: a count and up to 64 handles.
struct ProxySocketSet {
  static constexpr int kMax = 64;
  uint32_t count = 0;
  int sockets[kMax] = {};
  void Add(int s) {
    if (count < kMax) sockets[count++] = s;
  }
  bool Has(int s) const {
    for (uint32_t i = 0; i < count; ++i)
      if (sockets[i] == s) return true;
    return false;
  }
};

class SocketProxy {
 public:
  static constexpr int kRecords = 8;
  static constexpr int kReceiveSize = 2048;
  static constexpr int64_t kConnectTimeoutMs = 20000;
  static constexpr int kRoundMs = 20;

  // Command and result kinds, the first word of each ring entry.
  enum Kind : uint32_t {
    kListen = 0,
    kSend = 1,
    kSendTo = 10,
    kClose = 11,
    kConnect = 55,
    kDatagram = 12,
    kDatagramError = 13,
    kStream = 14,
    kStreamError = 15,
    kConnected = 77,
    kSocketFailed = 78,
  };
  // The socket as the calls see it, and as the thread sees it.
  enum CallState : int { kCallIdle = 0, kCallConnecting = 1, kCallConnected = 2, kCallClosedByPeer = 3, kCallFailed = 4 };
  enum ThreadState : int { kThreadIdle = 0, kThreadConnecting = 1, kThreadConnected = 2, kThreadFailed = 4 };

  SocketProxy() = default;
  ~SocketProxy();
  SocketProxy(const SocketProxy&) = delete;
  SocketProxy& operator=(const SocketProxy&) = delete;

  // The replacement calls. A socket without a record gives -1.
  int Socket(int family, int type, int protocol);
  int CloseSocket(int s);
  int Bind(int s, const void* address, int length);
  int Listen(int s, int backlog);
  int Connect(int s, const void* address, int length);
  int Send(int s, const void* bytes, int length, int flags);
  int SendTo(int s, const void* bytes, int length, int flags, const void* address, int addressLength);
  int Recv(int s, void* buffer, int size, int flags);
  int RecvFrom(int s, void* buffer, int size, int flags, void* address, int* addressLength);
  int Select(int n, ProxySocketSet* readSet, ProxySocketSet* writeSet, ProxySocketSet* errorSet, const void* timeout);
  int GetSockOpt(int s, int level, int name, void* value, int* length);
  int GetSockName(int s, void* address, int* length);
  static int Unsupported() { return -1; }

  // The plain wrappers.
  static uint32_t GetHostByName(const char* name);  // first IPv4 address, 0 when none
  static int GetHostName(char* buffer, int length);
  static uint32_t Htonl(uint32_t v) { return platform::HostToNet32(v); }
  static uint16_t Htons(uint16_t v) { return platform::HostToNet16(v); }
  static uint32_t Ntohl(uint32_t v) { return platform::NetToHost32(v); }
  static uint16_t Ntohs(uint16_t v) { return platform::NetToHost16(v); }
  // All bits set (0xffffffff) when the text is no IPv4 address.
  static uint32_t InetAddr(const char* text);
  // Text of the calling thread's, valid until its next call.
  static const char* InetNtoa(uint32_t address);

  // The network thread: rounds until `stop` is set, then closes every
  // proxied socket. Wake() cuts a round's wait short (queued commands,
  // the stop).
  void RunThread(const std::atomic<bool>& stop);
  // One round (tests drive the thread by hand); elapsedMs is the time since
  // the previous round. Returns what the wait reported (0: timed out).
  int ThreadRound(int64_t elapsedMs, int waitMs);
  void CloseAll();
  void Wake() { wake_.Signal(); }

  // For tests and the fuzz target: the record of a socket.
  struct Record {
    std::atomic<int> socket{platform::kNoSocket};
    bool datagram = false;
    ByteRing commands;
    ByteRing results;
    std::atomic<int> lastError{0};
    std::atomic<int> callState{kCallIdle};
    std::atomic<int> threadState{kThreadIdle};
    int64_t connectingMs = 0;
    bool readClosed = false;     // the peer closed: nothing more to read
    bool sendBlocked = false;    // the front send waits for room in the socket
  };
  Record* Find(int s);
  int UsedRecords();
  // Tests: runs on the calling thread each time a call has taken the state
  // results from the front of a socket's result ring, the moment at which
  // the network thread may push the next one.
  std::function<void()> afterStateResults;

 private:
  // Takes the connect's outcomes at the front of the result ring into the
  // call state, and gives the length of the first other result (its first
  // 8 bytes in `head`; -1: none yet). The thread only appends, so that
  // result stays the front one for the caller to take.
  int64_t PollResults(Record& r, uint8_t head[8]);
  void PollResults(Record& r) {
    uint8_t head[8];
    PollResults(r, head);
  }
  bool QueueCommand(Record& r, const ByteRing::Piece* pieces, size_t count);
  void RunOneCommand(Record& r);
  void ReadSocket(Record& r);
  void PushResult(Record& r, uint32_t kind, const void* bytes = nullptr, uint32_t length = 0);
  void Fail(Record& r, int code);
  void Free(Record& r);

  Record records_[kRecords];
  platform::WakeEvent wake_;
};

}  // namespace vv
