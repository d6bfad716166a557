#pragma once

// The lobby's connections, watched by the kernel (an epoll set): the loop
// polls this set's one descriptor beside its few fixed sockets and then
// takes only the connections that are ready. Thousands of players sit
// mostly silent; asking every one of them each round cost the server more
// than the requests themselves.

#include <cstdint>
#include <vector>

#include "platform/Sockets.h"

namespace vv::lobby {

class ConnectionPoller {
 public:
  struct Ready {
    uint64_t id = 0;
    bool readable = false;  // input, its end, or an error: read it to learn which
    bool writable = false;
  };

  ConnectionPoller();
  ~ConnectionPoller();
  ConnectionPoller(const ConnectionPoller&) = delete;
  ConnectionPoller& operator=(const ConnectionPoller&) = delete;

  // Readable while a connection is ready; -1 when the set could not be
  // made (Add then fails).
  int Descriptor() const { return fd_; }
  // Watches the socket for input under `id`; false when it cannot.
  bool Add(platform::SocketHandle socket, uint64_t id);
  // Watches it for room to write too (output waits) or no longer.
  bool WantWrite(platform::SocketHandle socket, uint64_t id, bool want);
  // Sends what it can of `out` (the rest stays) and watches for room to
  // write while output is left; false on a broken connection.
  bool Flush(platform::SocketHandle socket, uint64_t id, std::vector<unsigned char>& out, bool* wantsWrite);
  // Before the socket closes.
  void Remove(platform::SocketHandle socket);
  // The connections ready now, without waiting (at most a round's worth:
  // the rest stay ready for the next).
  void Take(std::vector<Ready>* out);

 private:
  int fd_;
};

}  // namespace vv::lobby
