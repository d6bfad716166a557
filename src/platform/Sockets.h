#pragma once

// The operating system's sockets behind a small interface, so that nothing
// outside this folder includes socket headers. Every socket is made
// non-blocking. Failures return -1 (or false) and leave the error in
// LastSocketError() as the network code's numbers: would-block 10035,
// reset 10054, timed out 10060 and their neighbours.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vv::platform {

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

// Error numbers as the network code and the online kit know them.
inline constexpr int kErrWouldBlock = 10035;
inline constexpr int kErrInvalid = 10022;
inline constexpr int kErrNotSocket = 10038;
inline constexpr int kErrMessageSize = 10040;
inline constexpr int kErrAddressInUse = 10048;
inline constexpr int kErrAddressNotAvailable = 10049;
inline constexpr int kErrNetUnreachable = 10051;
inline constexpr int kErrConnectionAborted = 10053;
inline constexpr int kErrConnectionReset = 10054;
inline constexpr int kErrNotConnected = 10057;
inline constexpr int kErrTimedOut = 10060;
inline constexpr int kErrConnectionRefused = 10061;
inline constexpr int kErrHostUnreachable = 10065;

// Socket kinds and options as plain numbers (the kit passes them through).
inline constexpr int kAfInet = 2;
inline constexpr int kSockStream = 1;
inline constexpr int kSockDgram = 2;
inline constexpr int kSolSocket = 0xffff;
inline constexpr int kSoError = 4103;

// An IPv4 address and port, both in network byte order, as they sit in
// address blocks and socket addresses.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  bool operator==(const Ipv4Endpoint&) const = default;
};

// A socket address in the 16-byte form the kit hands around (family,
// port, address, eight zero bytes), in memory order.
inline constexpr int kSockAddrSize = 16;
void EndpointToSockAddr(const Ipv4Endpoint& endpoint, uint8_t out[kSockAddrSize]);
// False when the bytes are not an IPv4 address of at least 16 bytes.
bool SockAddrToEndpoint(const void* bytes, int length, Ipv4Endpoint* out);

// The error of the calling thread's last failed call, mapped.
int LastSocketError();
int MapErrno(int error);

// Creating and closing. Socket() takes the kit's numbers (kAfInet,
// kSockStream/kSockDgram, protocol 0) and makes the socket non-blocking.
SocketHandle Socket(int family, int type, int protocol);
SocketHandle UdpSocket(bool broadcast, bool reuseAddress);
SocketHandle TcpSocket();
// A listening TCP socket bound to `endpoint` (port 0: any free port), with
// SO_REUSEADDR so that a restarted server takes its port back at once;
// kNoSocket on failure.
// With `reusePort` several processes may listen on one address at once
// (SO_REUSEPORT), the system sharing the connections among them.
SocketHandle TcpListener(const Ipv4Endpoint& endpoint, int backlog, bool reusePort = false);
// SO_REUSEPORT, before the socket is bound.
bool SetReusePort(SocketHandle s);
// Asks for a receive buffer of `bytes` (SO_RCVBUF; the system may give
// less): a server's datagrams wait there while it is busy elsewhere.
bool SetReceiveBuffer(SocketHandle s, int bytes);
// The address of a connected socket's other end.
bool PeerEndpoint(SocketHandle s, Ipv4Endpoint* out);
void CloseSocket(SocketHandle s);
bool BindIpv4(SocketHandle s, const Ipv4Endpoint& endpoint);
// The address the socket is bound to, or an error.
bool LocalEndpoint(SocketHandle s, Ipv4Endpoint* out);

// The raw calls, 16-byte socket addresses, results as the BSD calls give
// them (-1 with LastSocketError set on failure).
int Bind(SocketHandle s, const void* address, int length);
int Listen(SocketHandle s, int backlog);
// A waiting connection as a non-blocking socket, or kNoSocket.
SocketHandle Accept(SocketHandle listener);
int Connect(SocketHandle s, const void* address, int length);
int Send(SocketHandle s, const void* bytes, int length, int flags);
int SendTo(SocketHandle s, const void* bytes, int length, int flags, const void* address, int addressLength);
int Recv(SocketHandle s, void* buffer, int size, int flags);
// `address` receives up to *addressLength bytes of the source, which is
// set to the 16-byte form's length.
int RecvFrom(SocketHandle s, void* buffer, int size, int flags, void* address, int* addressLength);
int GetSockName(SocketHandle s, void* address, int* length);
// The pending error of the socket (SO_ERROR), mapped; 0 when none.
int PendingError(SocketHandle s);

// Datagrams with plain endpoints.
int SendToEndpoint(SocketHandle s, const void* bytes, int length, const Ipv4Endpoint& to);
int RecvFromEndpoint(SocketHandle s, void* buffer, int size, Ipv4Endpoint* from);

// One wait over several sockets; the results say what each is ready for.
struct PollEntry {
  SocketHandle socket = kNoSocket;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;
  bool writable = false;
  bool failed = false;
};
// Number of entries with something to report, 0 on time-out, -1 on error.
int PollSockets(PollEntry* entries, size_t count, int timeoutMs);

// A descriptor that wakes a wait: Signal makes it readable until Reset.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  void Signal();
  void Reset();
  bool Signalled() const;
  int Descriptor() const { return fd_; }
  // Waits until signalled or the time-out (ms); true when signalled. The
  // signal stays set.
  bool Wait(int timeoutMs) const;

 private:
  int fd_;
};

// Waits over the sockets and a wake event in one call; the wake event's
// readiness goes to *woken. Returns as PollSockets, counting the wake-up.
int PollWithWake(PollEntry* entries, size_t count, const WakeEvent* wake, bool* woken, int timeoutMs);

// SIGINT and SIGTERM signal `wake` (from the signal handler) instead of
// ending the process, so that a server's loop ends cleanly; the flag
// StopRequested() tells that one came.
void RouteStopSignals(WakeEvent* wake);
bool StopRequested();

// Names and addresses. "a.b.c.d" or "a.b.c.d:port"; false when malformed
// (then *out is untouched). *hasPort tells whether a port was given.
bool ParseIpv4(const char* text, Ipv4Endpoint* out, bool* hasPort);
// The host's first IPv4 address (0 when it does not resolve).
uint32_t ResolveIpv4(const char* hostName);
std::string FormatIpv4(uint32_t networkOrderAddress);
std::string HostName();
uint16_t HostToNet16(uint16_t v);
uint32_t HostToNet32(uint32_t v);
uint16_t NetToHost16(uint16_t v);
uint32_t NetToHost32(uint32_t v);

// The machine's adapters: the hardware address of the first Ethernet
// interface (all zero when none) and the IPv4 addresses of the interfaces
// that are up, in the order the system lists them.
struct Adapters {
  bool hasEthernet = false;
  uint8_t hardwareAddress[6] = {};
  std::vector<uint32_t> addresses;  // network byte order
};
Adapters ListAdapters();

// Random bits from the system, 32 at a time (ids, nonces, cookies and
// seeds), or as many bytes as asked in one call.
uint32_t SystemRandom32();
void SystemRandomBytes(void* out, size_t count);

}  // namespace vv::platform
