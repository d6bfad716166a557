/*
 * Wraps Linux sockets, polling, stop signals, IPv4 text, name lookup, adapter listing and system
 * randomness. The raw calls take 16-byte addresses, which become an Ipv4Endpoint and then a
 * sockaddr_in; the other calls take endpoints directly. Addresses and ports keep network byte
 * order all the way. A failing socket call stores its mapped errno in a per-thread slot that a
 * later success does not clear, so the slot is worth reading only right after a failure. A loop
 * can wait in PollWithWake, and another thread or the stop-signal handler ends that wait through a
 * WakeEvent.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

// ARPHRD_ETHER without pulling in the whole interface-type header.
#ifndef ARPHRD_ETHER
#define ARPHRD_ETHER 1
#endif

namespace vv::platform {

namespace {

thread_local int lastError = 0;

// Gives back -1, which is also kNoSocket, so calls that return a count, a status or a handle can
// all end with it. It must run before anything else that may change errno, which is why the
// failure paths call it ahead of close.
int Fail() {
  lastError = MapErrno(errno);
  return -1;
}

bool MakeNonBlocking(int fd) {
  // F_SETFL replaces the whole set of flags, so the present ones are read first and O_NONBLOCK is
  // added to them.
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

sockaddr_in ToSockAddr(const Ipv4Endpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = e.port;
  a.sin_addr.s_addr = e.address;
  return a;
}

// The kit's 16-byte address to the system's; false when it is not IPv4.
bool FromKitAddress(const void* bytes, int length, sockaddr_in* out) {
  Ipv4Endpoint e;
  if (!SockAddrToEndpoint(bytes, length, &e)) return false;
  *out = ToSockAddr(e);
  return true;
}

}  // namespace

void EndpointToSockAddr(const Ipv4Endpoint& endpoint, uint8_t out[kSockAddrSize]) {
  std::memset(out, 0, kSockAddrSize);
  out[0] = uint8_t(kAfInet);
  out[1] = 0;
  std::memcpy(out + 2, &endpoint.port, 2);
  std::memcpy(out + 4, &endpoint.address, 4);
}

bool SockAddrToEndpoint(const void* bytes, int length, Ipv4Endpoint* out) {
  if (!bytes || length < kSockAddrSize) return false;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  // The family takes two bytes, low byte first, so IPv4 reads as 2, 0. On a mismatch *out is left
  // as it was.
  if (b[0] != kAfInet || b[1] != 0) return false;
  // Copied rather than cast, because the caller's bytes need not be aligned for wider reads.
  std::memcpy(&out->port, b + 2, 2);
  std::memcpy(&out->address, b + 4, 4);
  return true;
}

int LastSocketError() { return lastError; }

int MapErrno(int error) {
  switch (error) {
    // PendingError passes 0 through here when the socket has no error, so 0 must not fall into the
    // default.
    case 0: return 0;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two names share a value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    // A non-blocking connect that has only begun counts as would-block: Connect returns -1 with
    // 10035, and the caller waits for the socket to become writable, then asks PendingError how it
    // went.
    case EINPROGRESS:
    case EALREADY: return kErrWouldBlock;
    case ECONNRESET:
    case EPIPE: return kErrConnectionReset;
    case ETIMEDOUT: return kErrTimedOut;
    case ECONNREFUSED: return kErrConnectionRefused;
    case ECONNABORTED: return kErrConnectionAborted;
    case ENOTCONN: return kErrNotConnected;
    case EADDRINUSE: return kErrAddressInUse;
    case EADDRNOTAVAIL: return kErrAddressNotAvailable;
    case ENETUNREACH: return kErrNetUnreachable;
    case EHOSTUNREACH: return kErrHostUnreachable;
    case EMSGSIZE: return kErrMessageSize;
    case EBADF:
    case ENOTSOCK: return kErrNotSocket;
    default: return kErrInvalid;
  }
}

SocketHandle Socket(int family, int type, int protocol) {
  if (family != kAfInet || (type != kSockStream && type != kSockDgram)) {
    lastError = kErrInvalid;
    return kNoSocket;
  }
  int fd = ::socket(AF_INET, type == kSockStream ? SOCK_STREAM : SOCK_DGRAM, protocol);
  if (fd < 0) return Fail();
  if (!MakeNonBlocking(fd)) {
    // The error is recorded first, since close may change errno.
    Fail();
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

SocketHandle UdpSocket(bool broadcast, bool reuseAddress) {
  SocketHandle s = Socket(kAfInet, kSockDgram, 0);
  // Socket has already recorded the error.
  if (s < 0) return s;
  int on = 1;
  if ((broadcast && setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) ||
      (reuseAddress && setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)) {
    Fail();
    ::close(s);
    return kNoSocket;
  }
  return s;
}

SocketHandle TcpSocket() { return Socket(kAfInet, kSockStream, 0); }

SocketHandle TcpListener(const Ipv4Endpoint& endpoint, int backlog, bool reusePort) {
  SocketHandle s = TcpSocket();
  if (s < 0) return s;
  int on = 1;
  // The options come before the bind because that is when the system checks them for address
  // conflicts. The chain stops at the first failure with errno still set by it, so the one Fail
  // below serves all four steps.
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 || (reusePort && !SetReusePort(s)) ||
      !BindIpv4(s, endpoint) ||
      ::listen(s, backlog) != 0) {
    Fail();
    ::close(s);
    return kNoSocket;
  }
  return s;
}

void CloseSocket(SocketHandle s) {
  if (s >= 0) ::close(s);
}

bool BindIpv4(SocketHandle s, const Ipv4Endpoint& endpoint) {
  sockaddr_in a = ToSockAddr(endpoint);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  Fail();
  return false;
}

bool SetReusePort(SocketHandle s) {
  int on = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0) return true;
  Fail();
  return false;
}

bool SetReceiveBuffer(SocketHandle s, int bytes) {
  if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0) return true;
  Fail();
  return false;
}

bool PeerEndpoint(SocketHandle s, Ipv4Endpoint* out) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) {
    Fail();
    return false;
  }
  out->address = a.sin_addr.s_addr;
  out->port = a.sin_port;
  return true;
}

// After a bind to port 0 this is how to learn which port the system chose.
bool LocalEndpoint(SocketHandle s, Ipv4Endpoint* out) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    Fail();
    return false;
  }
  out->address = a.sin_addr.s_addr;
  out->port = a.sin_port;
  return true;
}

int Bind(SocketHandle s, const void* address, int length) {
  sockaddr_in a;
  if (!FromKitAddress(address, length, &a)) {
    lastError = kErrInvalid;
    return -1;
  }
  return ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

int Listen(SocketHandle s, int backlog) { return ::listen(s, backlog) == 0 ? 0 : Fail(); }

SocketHandle Accept(SocketHandle listener) {
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is asked
  // for here. The peer's address is not fetched; PeerEndpoint gives it later.
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return fd < 0 ? Fail() : fd;
}

int Connect(SocketHandle s, const void* address, int length) {
  sockaddr_in a;
  if (!FromKitAddress(address, length, &a)) {
    lastError = kErrInvalid;
    return -1;
  }
  return ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

int Send(SocketHandle s, const void* bytes, int length, int flags) {
  if (length < 0) {
    lastError = kErrInvalid;
    return -1;
  }
  // A peer that went away is an error code, not a signal that ends the game.
  ssize_t n = ::send(s, bytes, size_t(length), flags | MSG_NOSIGNAL);
  // The count may be less than `length` on a stream socket whose send buffer is nearly full; the
  // caller sends the rest.
  return n < 0 ? Fail() : int(n);
}

int SendTo(SocketHandle s, const void* bytes, int length, int flags, const void* address, int addressLength) {
  sockaddr_in a;
  if (length < 0 || !FromKitAddress(address, addressLength, &a)) {
    lastError = kErrInvalid;
    return -1;
  }
  ssize_t n = ::sendto(s, bytes, size_t(length), flags | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return n < 0 ? Fail() : int(n);
}

int Recv(SocketHandle s, void* buffer, int size, int flags) {
  if (size < 0) {
    lastError = kErrInvalid;
    return -1;
  }
  ssize_t n = ::recv(s, buffer, size_t(size), flags);
  // On a stream, 0 for a non-empty buffer means that the peer has finished sending; having no data
  // yet is -1 with would-block.
  return n < 0 ? Fail() : int(n);
}

int RecvFrom(SocketHandle s, void* buffer, int size, int flags, void* address, int* addressLength) {
  if (size < 0) {
    lastError = kErrInvalid;
    return -1;
  }
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ssize_t n = ::recvfrom(s, buffer, size_t(size), flags, reinterpret_cast<sockaddr*>(&a), &len);
  if (n < 0) return Fail();
  if (address && addressLength) {
    uint8_t kit[kSockAddrSize];
    EndpointToSockAddr({a.sin_addr.s_addr, a.sin_port}, kit);
    // Clamps the copy to 0..16 bytes. With *addressLength at 8, the family, port and address are
    // copied and the zero tail is not, yet the length reported back is still 16.
    int room = *addressLength < kSockAddrSize ? (*addressLength < 0 ? 0 : *addressLength) : kSockAddrSize;
    std::memcpy(address, kit, size_t(room));
    *addressLength = kSockAddrSize;
  }
  return int(n);
}

int GetSockName(SocketHandle s, void* address, int* length) {
  Ipv4Endpoint e;
  if (!LocalEndpoint(s, &e)) return -1;
  if (!address || !length || *length < kSockAddrSize) {
    lastError = kErrInvalid;
    return -1;
  }
  EndpointToSockAddr(e, static_cast<uint8_t*>(address));
  *length = kSockAddrSize;
  return 0;
}

// Reading SO_ERROR also clears it, so a second call normally gives 0. The result is returned
// directly and LastSocketError is not touched.
int PendingError(SocketHandle s) {
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return MapErrno(errno);
  return MapErrno(error);
}

int SendToEndpoint(SocketHandle s, const void* bytes, int length, const Ipv4Endpoint& to) {
  sockaddr_in a = ToSockAddr(to);
  ssize_t n = ::sendto(s, bytes, size_t(length < 0 ? 0 : length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return n < 0 ? Fail() : int(n);
}

int RecvFromEndpoint(SocketHandle s, void* buffer, int size, Ipv4Endpoint* from) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ssize_t n = ::recvfrom(s, buffer, size_t(size < 0 ? 0 : size), 0, reinterpret_cast<sockaddr*>(&a), &len);
  if (n < 0) return Fail();
  if (from) *from = {a.sin_addr.s_addr, a.sin_port};
  return int(n);
}

int PollWithWake(PollEntry* entries, size_t count, const WakeEvent* wake, bool* woken, int timeoutMs) {
  // The transport thread waits here every pass: a few sockets need no heap.
  constexpr size_t kOnStack = 16;
  pollfd stackFds[kOnStack];
  std::vector<pollfd> heapFds;
  // The wake event takes one more slot after the sockets: 15 sockets and a wake event still fit on
  // the stack, 16 and a wake event go to the heap.
  const size_t total = count + (wake ? 1 : 0);
  if (total > kOnStack) heapFds.resize(total);
  pollfd* fds = total > kOnStack ? heapFds.data() : stackFds;
  for (size_t i = 0; i < count; ++i) {
    fds[i].fd = entries[i].socket;
    fds[i].events = short((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
    // Cleared before the wait, so that a failed poll leaves no results from an earlier pass.
    entries[i].readable = entries[i].writable = entries[i].failed = false;
  }
  if (wake) fds[count] = {wake->Descriptor(), POLLIN, 0};
  if (woken) *woken = false;
  int n;
  do {
    // A negative time-out becomes 0, so it returns at once instead of waiting without end as poll
    // itself would.
    n = ::poll(fds, nfds_t(total), timeoutMs < 0 ? 0 : timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail();
  int reported = 0;
  for (size_t i = 0; i < count; ++i) {
    short r = fds[i].revents;
    // A hang-up counts as readable, so that the caller's next receive finds the end of the stream.
    entries[i].readable = (r & (POLLIN | POLLHUP)) && entries[i].wantRead;
    entries[i].writable = (r & POLLOUT) != 0;
    // The system reports these conditions without being asked, so an entry can fail even with
    // neither wish set. An entry holding kNoSocket reports nothing, as poll skips negative
    // descriptors.
    entries[i].failed = (r & (POLLERR | POLLNVAL)) != 0;
    if (entries[i].readable || entries[i].writable || entries[i].failed) ++reported;
  }
  if (wake && (fds[count].revents & POLLIN)) {
    if (woken) *woken = true;
    ++reported;
  }
  return reported;
}

int PollSockets(PollEntry* entries, size_t count, int timeoutMs) {
  return PollWithWake(entries, count, nullptr, nullptr, timeoutMs);
}

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // Without a descriptor nothing can wait for the wake-up: there is no way on.
  if (fd_ < 0) std::abort();
}

WakeEvent::~WakeEvent() { ::close(fd_); }

void WakeEvent::Signal() {
  // The event is a counter, and each signal adds one. Signals before a Reset merge into one
  // wake-up.
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Reset() {
  uint64_t value;
  // One read takes the whole count: after three signals it gets 3 and leaves 0. With nothing
  // signalled it fails at once rather than blocking, as the descriptor is non-blocking.
  [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

bool WakeEvent::Signalled() const { return Wait(0); }

bool WakeEvent::Wait(int timeoutMs) const {
  pollfd p{fd_, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & POLLIN);
}

namespace {
WakeEvent* volatile stopWake = nullptr;
volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
  // The flag is set before the wake-up, so a loop that wakes finds StopRequested() already true.
  stopRequested = 1;
  // The event's write is one system call: safe in a signal handler.
  if (WakeEvent* wake = stopWake) wake->Signal();
}
}  // namespace

void RouteStopSignals(WakeEvent* wake) {
  // Stored before the handlers are installed, so the first signal already finds it. The event must
  // outlive its use here; passing null detaches it, and a signal then only sets the flag.
  stopWake = wake;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopRequested != 0; }

bool ParseIpv4(const char* text, Ipv4Endpoint* out, bool* hasPort) {
  if (!text) return false;
  const char* colon = std::strchr(text, ':');
  size_t hostLength = colon ? size_t(colon - text) : std::strlen(text);
  // The longest dotted address has 15 characters, which with the closing zero fills `host`
  // exactly.
  if (hostLength == 0 || hostLength >= INET_ADDRSTRLEN) return false;
  char host[INET_ADDRSTRLEN];
  std::memcpy(host, text, hostLength);
  host[hostLength] = 0;
  in_addr address;
  if (::inet_pton(AF_INET, host, &address) != 1) return false;
  uint16_t port = 0;
  if (colon) {
    const char* p = colon + 1;
    if (*p == 0) return false;
    unsigned long value = 0;
    for (; *p; ++p) {
      if (*p < '0' || *p > '9') return false;
      value = value * 10 + unsigned(*p - '0');
      // Checked after every digit, so a long run of digits cannot overflow: "65536" is refused at
      // its last digit, when 6553 * 10 + 6 passes 65535.
      if (value > 65535) return false;
    }
    port = htons(uint16_t(value));
  }
  // Written only once everything has parsed, which keeps *out untouched on failure.
  out->address = address.s_addr;
  out->port = port;
  if (hasPort) *hasPort = colon != nullptr;
  return true;
}

uint32_t ResolveIpv4(const char* hostName) {
  if (!hostName || !*hostName) return 0;
  addrinfo hints{};
  // Restricts the answers to IPv4, which the cast to sockaddr_in below relies on.
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (::getaddrinfo(hostName, nullptr, &hints, &list) != 0 || !list) return 0;
  uint32_t result = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(list);
  return result;
}

std::string FormatIpv4(uint32_t networkOrderAddress) {
  in_addr a{networkOrderAddress};
  char text[INET_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET, &a, text, sizeof text)) return "0.0.0.0";
  return text;
}

std::string HostName() {
  // Zero-filled and offered one byte short, so the name ends in a zero even if the system cuts it
  // off.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

uint16_t HostToNet16(uint16_t v) { return htons(v); }
uint32_t HostToNet32(uint32_t v) { return htonl(v); }
uint16_t NetToHost16(uint16_t v) { return ntohs(v); }
uint32_t NetToHost32(uint32_t v) { return ntohl(v); }

Adapters ListAdapters() {
  Adapters result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may be listed without an address.
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_PACKET && !result.hasEthernet) {
      auto* ll = reinterpret_cast<sockaddr_ll*>(i->ifa_addr);
      if (ll->sll_hatype == ARPHRD_ETHER && ll->sll_halen == 6 && !(i->ifa_flags & IFF_LOOPBACK)) {
        result.hasEthernet = true;
        std::memcpy(result.hardwareAddress, ll->sll_addr, 6);
      }
    } else if (i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP)) {
      result.addresses.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    }
  }
  ::freeifaddrs(list);
  return result;
}

uint32_t SystemRandom32() {
  uint32_t value = 0;
  SystemRandomBytes(&value, sizeof value);
  return value;
}

void SystemRandomBytes(void* out, size_t count) {
  auto* bytes = static_cast<unsigned char*>(out);
  // One call may give fewer bytes than asked: if 600 are wanted and 256 come, the next pass asks
  // for the other 344. An interrupted call is simply repeated.
  while (count > 0) {
    const ssize_t got = ::getrandom(bytes, count, 0);
    if (got < 0) {
      if (errno != EINTR) return;
      continue;
    }
    bytes += got;
    count -= size_t(got);
  }
}

}  // namespace vv::platform
