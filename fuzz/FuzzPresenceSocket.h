#pragma once

// The kit's presence client on a socket that hands out the fuzz input as
// what the server says, cut into receives of `piece` bytes, and takes
// whatever the client sends.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Sockets.h"
#include "platform/matchmaking/PresenceClient.h"

namespace vv::fuzz {

// `at` counts the bytes handed out so far.
inline platform::PresenceSocketCalls PresenceInputSocket(const uint8_t* data, size_t size, size_t piece, size_t& at) {
  platform::PresenceSocketCalls calls;
  calls.socket = [](int, int, int) { return 5; };
  calls.connect = [](int, const void*, int) { return 0; };
  calls.send = [](int, const void*, int n, int) { return n; };
  calls.recv = [data, size, piece, &at](int, void* buffer, int room, int) {
    if (at >= size) return -1;
    size_t n = size - at < piece ? size - at : piece;
    if (n > size_t(room)) n = size_t(room);
    std::memcpy(buffer, data + at, n);
    at += n;
    return int(n);
  };
  calls.closeSocket = [](int) { return 0; };
  calls.lastError = [](int) { return platform::kErrWouldBlock; };
  return calls;
}

}  // namespace vv::fuzz
