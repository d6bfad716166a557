#pragma once

// Blocking-style TCP calls of the HTTP client, each on one non-blocking
// socket.

#include "platform/Sockets.h"

namespace vv {

// True when the connection was made or is under way.
bool TcpConnect(const platform::Ipv4Endpoint& to, platform::SocketHandle s);
bool TcpSend(platform::SocketHandle s, const void* bytes, int length);
// *size: the room on entry, the bytes received on return.
bool TcpRecv(platform::SocketHandle s, void* buffer, int* size);
// One wait of at most timeoutMs for each check asked for (a null out value
// is not checked). False when the readability wait fails.
bool TcpPoll(platform::SocketHandle s, int timeoutMs, bool* readable, bool* writable, bool* failed);
bool TcpConnectSucceeded(platform::SocketHandle s);

}  // namespace vv
