#pragma once

// The network's update thread ticks the session while the main thread
// loads a mode or takes a race down. The game's race and rules belong to
// the main thread, which makes, fills and deletes them during exactly
// those loads without the network's lock, so what the session's listeners
// read of the game must wait for a tick of the main thread.

namespace vv::net {

// True on the network's update thread.
bool OnNetworkUpdateThread();

// Marks the calling thread as the network's update thread while it lives.
class NetworkUpdateThreadMark {
 public:
  NetworkUpdateThreadMark();
  ~NetworkUpdateThreadMark();
  NetworkUpdateThreadMark(const NetworkUpdateThreadMark&) = delete;
  NetworkUpdateThreadMark& operator=(const NetworkUpdateThreadMark&) = delete;
};

}  // namespace vv::net
