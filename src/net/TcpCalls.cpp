/*
 * Runs the steps of a TCP exchange on one socket and turns each result into true or false: start
 * the connect, poll for writability, check the pending error, then send and receive.
 */
#include "net/TcpCalls.h"

namespace vv {

namespace p = platform;

bool TcpConnect(const p::Ipv4Endpoint& to, p::SocketHandle s) {
  uint8_t address[p::kSockAddrSize];
  p::EndpointToSockAddr(to, address);
  return p::Connect(s, address, p::kSockAddrSize) == 0 || p::LastSocketError() == p::kErrWouldBlock;
}

bool TcpSend(p::SocketHandle s, const void* bytes, int length) { return p::Send(s, bytes, length, 0) >= 0; }

bool TcpRecv(p::SocketHandle s, void* buffer, int* size) {
  int n = p::Recv(s, buffer, *size, 0);
  // No data yet also ends here, with *size unchanged; a close by the peer gives true with *size 0.
  if (n < 0) return false;
  *size = n;
  return true;
}

bool TcpPoll(p::SocketHandle s, int timeoutMs, bool* readable, bool* writable, bool* failed) {
  if (readable) {
    p::PollEntry e;
    e.socket = s;
    e.wantRead = true;
    int n = p::PollSockets(&e, 1, timeoutMs);
    if (n < 0) return false;
    *readable = e.readable;
  }
  if (writable) {
    p::PollEntry e;
    e.socket = s;
    e.wantWrite = true;
    *writable = p::PollSockets(&e, 1, timeoutMs) == 1 && e.writable;
  }
  if (failed) {
    // Nothing asked for: only an error or a hang-up ends the wait early.
    p::PollEntry e;
    e.socket = s;
    *failed = p::PollSockets(&e, 1, timeoutMs) == 1 && e.failed;
  }
  return true;
}

// Ask once the socket polls writable: a connect still under way has no pending error either.
bool TcpConnectSucceeded(p::SocketHandle s) { return p::PendingError(s) == 0; }

}  // namespace vv
