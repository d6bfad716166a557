#include "net/SocketProxy.h"

#include <chrono>
#include <cstring>
#include <string>

#include "core/LittleEndian.h"

namespace vv {

namespace p = platform;

namespace {

void PutWord(uint8_t* out, uint32_t v) { StoreLE32(out, v); }
uint32_t Word(const uint8_t* b) { return LoadLE32(b); }

// The largest result: kind, length, the bytes, a 16-byte address and its
// length; and room for a failure after it.
constexpr uint32_t kLargestResult = 4 + 4 + SocketProxy::kReceiveSize + p::kSockAddrSize + 4 + 8;

}  // namespace

SocketProxy::~SocketProxy() { CloseAll(); }

SocketProxy::Record* SocketProxy::Find(int s) {
  if (s < 0) return nullptr;
  for (Record& r : records_)
    if (r.socket.load() == s) return &r;
  return nullptr;
}

int SocketProxy::UsedRecords() {
  int n = 0;
  for (Record& r : records_) n += r.socket.load() >= 0;
  return n;
}

int SocketProxy::Socket(int family, int type, int protocol) {
  int s = p::Socket(family, type, protocol);
  if (s < 0) return s;
  for (Record& r : records_) {
    if (r.socket.load() >= 0) continue;
    r.datagram = type == p::kSockDgram;
    r.commands.Clear();
    r.results.Clear();
    r.lastError = 0;
    r.callState = kCallIdle;
    r.threadState = kThreadIdle;
    r.connectingMs = 0;
    r.readClosed = false;
    r.sendBlocked = false;
    r.socket.store(s);
    return s;
  }
  // All records taken: the kit gets the handle, but no proxied call works
  // on it.
  return s;
}

int SocketProxy::CloseSocket(int s) {
  Record* r = Find(s);
  if (!r) {
    // A socket made beyond the records would otherwise stay open for good.
    p::CloseSocket(s);
    return -1;
  }
  uint8_t kind[4];
  PutWord(kind, kClose);
  ByteRing::Piece piece{kind, 4};
  // The socket has to go even when its queue is full: the sends still
  // queued are then given up, as the close would cut them off anyway.
  if (!QueueCommand(*r, &piece, 1)) {
    r->commands.Clear();
    QueueCommand(*r, &piece, 1);
  }
  return 0;
}

int SocketProxy::Bind(int s, const void* address, int length) {
  Record* r = Find(s);
  if (!r || r->datagram || r->callState != kCallIdle) return -1;
  int result = p::Bind(s, address, length);
  if (result != 0) r->lastError = p::LastSocketError();
  return result;
}

int SocketProxy::Listen(int s, int backlog) {
  Record* r = Find(s);
  if (!r || r->datagram || r->callState != kCallIdle) return -1;
  int result = p::Listen(s, backlog);
  if (result != 0) {
    r->lastError = p::LastSocketError();
    return result;
  }
  uint8_t kind[4];
  PutWord(kind, kListen);
  ByteRing::Piece piece{kind, 4};
  QueueCommand(*r, &piece, 1);
  return result;
}

int SocketProxy::Connect(int s, const void* address, int length) {
  Record* r = Find(s);
  if (!r || r->datagram || r->callState != kCallIdle) return -1;
  uint8_t head[4], addr[p::kSockAddrSize] = {}, len[4];
  PutWord(head, kConnect);
  if (address && length > 0) std::memcpy(addr, address, size_t(length < p::kSockAddrSize ? length : p::kSockAddrSize));
  PutWord(len, uint32_t(length < 0 ? 0 : length));
  ByteRing::Piece pieces[] = {{head, 4}, {addr, p::kSockAddrSize}, {len, 4}};
  if (!QueueCommand(*r, pieces, 3)) return -1;
  r->callState = kCallConnecting;
  return 0;
}

int SocketProxy::Send(int s, const void* bytes, int length, int flags) {
  Record* r = Find(s);
  if (!r || r->datagram || length < 0) return -1;
  PollResults(*r);
  if (r->callState == kCallClosedByPeer || r->callState == kCallFailed) {
    r->lastError = r->callState == kCallClosedByPeer ? p::kErrConnectionReset : p::kErrTimedOut;
    return -1;
  }
  // A stream send may take part of the bytes, as a non-blocking socket's
  // does; nothing at all fits only while the queue is full.
  uint32_t room = r->commands.FreePayload();
  room = room > 12 ? room - 12 : 0;
  uint32_t n = uint32_t(length) < room ? uint32_t(length) : room;
  if (n == 0 && length > 0) {
    r->lastError = p::kErrWouldBlock;
    return -1;
  }
  uint8_t head[8], tail[4];
  PutWord(head, kSend);
  PutWord(head + 4, n);
  PutWord(tail, uint32_t(flags));
  ByteRing::Piece pieces[] = {{head, 8}, {bytes, n}, {tail, 4}};
  if (!QueueCommand(*r, pieces, 3)) return -1;
  return int(n);
}

int SocketProxy::SendTo(int s, const void* bytes, int length, int flags, const void* address, int addressLength) {
  Record* r = Find(s);
  if (!r || !r->datagram || length < 0 || length > 65507) return -1;
  PollResults(*r);
  uint8_t head[8], tail[4 + p::kSockAddrSize + 4] = {};
  PutWord(head, kSendTo);
  PutWord(head + 4, uint32_t(length));
  PutWord(tail, uint32_t(flags));
  if (address && addressLength > 0)
    std::memcpy(tail + 4, address, size_t(addressLength < p::kSockAddrSize ? addressLength : p::kSockAddrSize));
  PutWord(tail + 4 + p::kSockAddrSize, uint32_t(addressLength < 0 ? 0 : addressLength));
  ByteRing::Piece pieces[] = {{head, 8}, {bytes, uint32_t(length)}, {tail, sizeof tail}};
  if (!QueueCommand(*r, pieces, 3)) {
    r->lastError = p::kErrWouldBlock;
    return -1;
  }
  // The byte count, as a datagram socket's sendto gives it.
  return length;
}

int SocketProxy::Recv(int s, void* buffer, int size, int flags) {
  (void)flags;
  Record* r = Find(s);
  if (!r || r->datagram || size < 0) return -1;
  // The result the state was taken up to is the one handed out: a second
  // look could find a connect's outcome the thread pushed meanwhile.
  uint8_t head[8];
  int64_t length = PollResults(*r, head);
  if (r->callState == kCallClosedByPeer || r->callState == kCallFailed) {
    r->lastError = r->callState == kCallClosedByPeer ? p::kErrConnectionReset : p::kErrTimedOut;
    return -1;
  }
  if (length < 8) {
    if (length >= 0) r->results.PopFront();  // too short to be a result
    r->lastError = p::kErrWouldBlock;
    return -1;
  }
  uint32_t kind = Word(head);
  if (kind == kStreamError) {
    r->results.PopFront();
    r->lastError = int(Word(head + 4));
    return -1;
  }
  uint32_t n = Word(head + 4);
  if (kind != kStream || n > uint64_t(length) - 8) {
    r->results.PopFront();  // not a stream result: nothing to hand out
    r->lastError = p::kErrWouldBlock;
    return -1;
  }
  // Hand out what fits and keep the rest for the next call.
  uint32_t give = n < uint32_t(size) ? n : uint32_t(size);
  if (give == n) {
    std::string all(size_t(length), '\0');
    r->results.Front(all.data(), uint32_t(length));
    if (give) std::memcpy(buffer, all.data() + 8, give);
    r->results.PopFront();
    return int(give);
  }
  std::string front(size_t(8 + give), '\0');
  r->results.Front(front.data(), 8 + give);
  std::memcpy(buffer, front.data() + 8, give);
  uint8_t rest[8];
  PutWord(rest, kStream);
  PutWord(rest + 4, n - give);
  r->results.TrimFront(8, give, rest);
  return int(give);
}

int SocketProxy::RecvFrom(int s, void* buffer, int size, int flags, void* address, int* addressLength) {
  (void)flags;
  Record* r = Find(s);
  if (!r || !r->datagram || size < 0) return -1;
  uint8_t entry[4 + 4 + kReceiveSize + p::kSockAddrSize + 4];
  if (PollResults(*r, entry) < 0) {
    r->lastError = p::kErrWouldBlock;
    return -1;
  }
  // The same entry as the one looked at, now whole.
  int64_t length = r->results.Front(entry, sizeof entry);
  if (length < 0) {
    r->lastError = p::kErrWouldBlock;
    return -1;
  }
  r->results.PopFront();
  uint32_t kind = length >= 4 ? Word(entry) : 0;
  if (kind == kDatagramError && length >= 8) {
    r->lastError = int(Word(entry + 4));
    return -1;
  }
  uint32_t n = length >= 8 ? Word(entry + 4) : ~0u;
  if (kind != kDatagram || length > int64_t(sizeof entry) || uint64_t(n) + 8 + p::kSockAddrSize + 4 != uint64_t(length)) {
    r->lastError = p::kErrWouldBlock;
    return -1;
  }
  // The caller's buffer bounds the copy; the rest of the datagram is lost,
  // as with a datagram socket's receive into a short buffer.
  uint32_t give = n < uint32_t(size) ? n : uint32_t(size);
  if (give) std::memcpy(buffer, entry + 8, give);
  if (address && addressLength) {
    int room = *addressLength < 0 ? 0 : (*addressLength < p::kSockAddrSize ? *addressLength : p::kSockAddrSize);
    std::memcpy(address, entry + 8 + n, size_t(room));
    *addressLength = int(Word(entry + 8 + n + p::kSockAddrSize)) > p::kSockAddrSize ? p::kSockAddrSize
                                                                               : int(Word(entry + 8 + n + p::kSockAddrSize));
  }
  return int(give);
}

int SocketProxy::Select(int n, ProxySocketSet* readSet, ProxySocketSet* writeSet, ProxySocketSet* errorSet,
                        const void* timeout) {
  (void)n;
  (void)timeout;
  int count = 0;
  auto filter = [&](ProxySocketSet* set, auto keep) {
    if (!set) return;
    uint32_t kept = 0;
    uint32_t total = set->count < ProxySocketSet::kMax ? set->count : ProxySocketSet::kMax;
    for (uint32_t i = 0; i < total; ++i) {
      int s = set->sockets[i];
      Record* r = Find(s);
      if (!r) {
        set->sockets[kept++] = s;  // unknown sockets stay, uncounted
        continue;
      }
      if (keep(*r)) {
        set->sockets[kept++] = s;
        ++count;
      }
    }
    set->count = kept;
  };
  filter(readSet, [&](Record& r) {
    uint8_t head[8];
    const int64_t length = PollResults(r, head);
    int state = r.callState;
    if (state == kCallClosedByPeer || state == kCallFailed) return true;
    int kind = length >= 4 ? int(Word(head)) : -1;
    // An error result counts too, so that the receive that reports it is
    // made.
    return r.datagram ? (kind == kDatagram || kind == kDatagramError) : (kind == kStream || kind == kStreamError);
  });
  filter(writeSet, [&](Record& r) {
    PollResults(r);
    int state = r.callState;
    return r.datagram || state == kCallConnected || state == kCallClosedByPeer || state == kCallFailed;
  });
  filter(errorSet, [&](Record& r) {
    PollResults(r);
    int state = r.callState;
    return state == kCallClosedByPeer || state == kCallFailed;
  });
  return count;
}

int SocketProxy::GetSockOpt(int s, int level, int name, void* value, int* length) {
  (void)level;
  Record* r = Find(s);
  if (!r || name != p::kSoError || !value || !length || *length < 4) return -1;
  int error = r->lastError.exchange(0);
  std::memcpy(value, &error, 4);
  *length = 4;
  return 0;
}

int SocketProxy::GetSockName(int s, void* address, int* length) {
  Record* r = Find(s);
  if (!r) return -1;
  int result = p::GetSockName(s, address, length);
  if (result != 0) r->lastError = p::LastSocketError();
  return result;
}

uint32_t SocketProxy::GetHostByName(const char* name) { return p::ResolveIpv4(name); }

int SocketProxy::GetHostName(char* buffer, int length) {
  std::string name = p::HostName();
  if (!buffer || length <= 0 || name.size() + 1 > size_t(length)) return -1;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

uint32_t SocketProxy::InetAddr(const char* text) {
  p::Ipv4Endpoint e;
  bool hasPort = false;
  if (!p::ParseIpv4(text, &e, &hasPort) || hasPort) return 0xffffffffu;
  return e.address;
}

const char* SocketProxy::InetNtoa(uint32_t address) {
  thread_local std::string text;
  text = p::FormatIpv4(address);
  return text.c_str();
}

int64_t SocketProxy::PollResults(Record& r, uint8_t head[8]) {
  for (;;) {
    int64_t length = r.results.Front(head, 8);
    uint32_t kind = length >= 4 ? Word(head) : 0;
    if (kind != kConnected && kind != kSocketFailed) {
      if (afterStateResults) afterStateResults();
      return length;
    }
    if (kind == kConnected) {
      r.callState = kCallConnected;
    } else if (r.callState == kCallConnected) {
      r.callState = kCallClosedByPeer;
    } else {
      r.lastError = length >= 8 ? int(Word(head + 4)) : p::kErrTimedOut;
      r.callState = kCallFailed;
    }
    r.results.PopFront();
  }
}

bool SocketProxy::QueueCommand(Record& r, const ByteRing::Piece* pieces, size_t count) {
  if (!r.commands.Push(pieces, count)) return false;
  Wake();
  return true;
}

void SocketProxy::PushResult(Record& r, uint32_t kind, const void* bytes, uint32_t length) {
  uint8_t head[4];
  PutWord(head, kind);
  ByteRing::Piece pieces[] = {{head, 4}, {bytes, length}};
  r.results.Push(pieces, 2);
}

void SocketProxy::Fail(Record& r, int code) {
  uint8_t word[4];
  PutWord(word, uint32_t(code));
  PushResult(r, kSocketFailed, word, 4);
  r.threadState = kThreadFailed;
}

void SocketProxy::Free(Record& r) {
  // The record lets go of the number before the socket closes: once closed,
  // a socket the caller's thread makes may get the same number, and its
  // calls must not find this record (they were queued here and lost).
  p::CloseSocket(r.socket.exchange(p::kNoSocket));
}

void SocketProxy::RunOneCommand(Record& r) {
  uint8_t head[8];
  int64_t length = r.commands.Front(head, 8);
  if (length < 4) {
    if (length >= 0) r.commands.PopFront();
    return;
  }
  uint32_t kind = Word(head);
  int s = r.socket.load();
  if (kind == kSend) {
    // A send waits for the connection, and for room in the socket.
    if (r.threadState == kThreadConnecting) return;
    uint32_t n = length >= 12 ? Word(head + 4) : ~0u;
    if (n > uint64_t(length) - 12 || r.threadState == kThreadFailed) {
      r.commands.PopFront();
      r.sendBlocked = false;
      return;
    }
    std::string entry(size_t(length), '\0');
    r.commands.Front(entry.data(), uint32_t(length));
    int flags = int(Word(reinterpret_cast<const uint8_t*>(entry.data()) + 8 + n));
    int sent = n ? p::Send(s, entry.data() + 8, int(n), flags) : 0;
    if (sent < 0 && p::LastSocketError() == p::kErrWouldBlock) sent = 0;
    if (sent < 0 || uint32_t(sent) == n) {
      // A failed send shows in the socket's error state at the next wait.
      r.commands.PopFront();
      r.sendBlocked = false;
      return;
    }
    uint8_t rest[8];
    PutWord(rest, kSend);
    PutWord(rest + 4, n - uint32_t(sent));
    r.commands.TrimFront(8, uint32_t(sent), rest);
    r.sendBlocked = true;
    return;
  }
  std::string entry(size_t(length), '\0');
  r.commands.Front(entry.data(), uint32_t(length));
  r.commands.PopFront();
  const uint8_t* e = reinterpret_cast<const uint8_t*>(entry.data());
  switch (kind) {
    case kListen:
      r.threadState = kThreadConnecting;
      r.connectingMs = 0;
      break;
    case kSendTo: {
      uint32_t n = length >= 8 ? Word(e + 4) : ~0u;
      if (uint64_t(n) + 8 + 4 + p::kSockAddrSize + 4 != uint64_t(length)) break;
      p::SendTo(s, e + 8, int(n), int(Word(e + 8 + n)), e + 12 + n, int(Word(e + 12 + n + p::kSockAddrSize)));
      break;
    }
    case kClose:
      Free(r);
      break;
    case kConnect: {
      if (length != 4 + p::kSockAddrSize + 4) break;
      r.threadState = kThreadConnecting;
      r.connectingMs = 0;
      if (p::Connect(s, e + 4, int(Word(e + 4 + p::kSockAddrSize))) != 0 && p::LastSocketError() != p::kErrWouldBlock)
        Fail(r, p::LastSocketError());
      break;
    }
    default:
      break;
  }
}

void SocketProxy::ReadSocket(Record& r) {
  int s = r.socket.load();
  uint8_t data[kReceiveSize];
  if (r.datagram) {
    uint8_t address[p::kSockAddrSize] = {};
    int addressLength = p::kSockAddrSize;
    int n = p::RecvFrom(s, data, kReceiveSize, 0, address, &addressLength);
    if (n < 0) {
      int error = p::LastSocketError();
      if (error == p::kErrWouldBlock) return;
      uint8_t word[4];
      PutWord(word, uint32_t(error));
      PushResult(r, kDatagramError, word, 4);
      r.threadState = kThreadFailed;
      return;
    }
    uint8_t head[8], tail[p::kSockAddrSize + 4];
    PutWord(head, kDatagram);
    PutWord(head + 4, uint32_t(n));
    std::memcpy(tail, address, p::kSockAddrSize);
    PutWord(tail + p::kSockAddrSize, uint32_t(addressLength));
    ByteRing::Piece pieces[] = {{head, 8}, {data, uint32_t(n)}, {tail, sizeof tail}};
    r.results.Push(pieces, 3);
    return;
  }
  int n = p::Recv(s, data, kReceiveSize, 0);
  if (n < 0) {
    int error = p::LastSocketError();
    if (error == p::kErrWouldBlock) return;
    uint8_t word[4];
    PutWord(word, uint32_t(error));
    PushResult(r, kStreamError, word, 4);
    r.threadState = kThreadFailed;
    return;
  }
  // Length 0: the peer closed; there is nothing more to read.
  if (n == 0) r.readClosed = true;
  uint8_t head[8];
  PutWord(head, kStream);
  PutWord(head + 4, uint32_t(n));
  ByteRing::Piece pieces[] = {{head, 8}, {data, uint32_t(n)}};
  r.results.Push(pieces, 2);
}

int SocketProxy::ThreadRound(int64_t elapsedMs, int waitMs) {
  p::PollEntry entries[kRecords];
  Record* owners[kRecords];
  size_t count = 0;
  for (Record& r : records_) {
    if (r.socket.load() < 0) continue;
    if (r.threadState == kThreadConnecting) {
      r.connectingMs += elapsedMs;
      if (r.connectingMs > kConnectTimeoutMs) {
        Fail(r, p::kErrTimedOut);
        continue;
      }
    }
    RunOneCommand(r);
    if (r.socket.load() < 0) continue;  // closed by its command
    if (r.threadState == kThreadFailed) continue;
    // A stream socket made but not yet connecting or listening has nothing
    // to wait for, and polls as hung up: read then, it failed before its
    // connect was run (the caller's connect may come a moment after the
    // socket), and the connection was refused without ever being tried.
    if (!r.datagram && r.threadState == kThreadIdle) continue;
    // A socket whose peer closed stays ready for good: waiting on it would
    // spin, and it has nothing more to say.
    if (r.readClosed && !r.sendBlocked) continue;
    p::PollEntry& e = entries[count];
    e = {};
    e.socket = r.socket.load();
    // Data waits in the socket until its result ring has room for a whole
    // result, so none is dropped.
    e.wantRead = !r.readClosed && r.results.FreePayload() >= kLargestResult;
    e.wantWrite = r.threadState == kThreadConnecting || r.sendBlocked;
    owners[count++] = &r;
  }
  bool woken = false;
  int reported = p::PollWithWake(entries, count, &wake_, &woken, waitMs);
  if (woken) wake_.Reset();
  for (size_t i = 0; i < count && reported > 0; ++i) {
    Record& r = *owners[i];
    const p::PollEntry& e = entries[i];
    if (r.threadState == kThreadConnecting) {
      if (!e.writable && !e.failed) continue;
      // A refused connect shows as writable too; only no pending error
      // means connected.
      int error = p::PendingError(e.socket);
      if (error == 0 && e.writable) {
        PushResult(r, kConnected);
        r.threadState = kThreadConnected;
      } else {
        Fail(r, error ? error : p::kErrConnectionRefused);
      }
      continue;
    }
    if (e.readable) ReadSocket(r);
    if (e.failed && r.threadState != kThreadFailed) {
      int error = p::PendingError(e.socket);
      Fail(r, error ? error : p::kErrConnectionReset);
    }
  }
  return reported;
}

void SocketProxy::RunThread(const std::atomic<bool>& stop) {
  auto last = std::chrono::steady_clock::now();
  while (!stop.load()) {
    auto now = std::chrono::steady_clock::now();
    int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
    last += std::chrono::milliseconds(elapsed);
    ThreadRound(elapsed, kRoundMs);
  }
  CloseAll();
}

void SocketProxy::CloseAll() {
  for (Record& r : records_)
    if (r.socket.load() >= 0) Free(r);
}

}  // namespace vv
