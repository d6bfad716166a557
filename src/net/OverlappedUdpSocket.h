#pragma once

// Datagrams sent and received on one UDP socket without blocking, so that
// the transport thread can wait for network activity and for its own
// wake-up in one call. A send either goes at once or waits in the pending
// list until the socket is writable; a receive either finds data at once or
// waits until a datagram arrives. Wait() completes at most one operation.
// The socket itself is made and bound by the peer group; this object only
// borrows it. Used by the transport thread only.

#include <cstddef>
#include <vector>

#include "platform/Sockets.h"

namespace vv::net {
class PacketBuffer;
}

namespace vv {

class OverlappedUdpSocket {
 public:
  // Each pending list holds this many operations and never grows: one
  // more is refused as a failed operation would be (its datagram released,
  // false), which the connection's resends cover.
  static constexpr size_t kMaxPending = 16;

  OverlappedUdpSocket();
  // Cancels nothing (there is nothing in flight to cancel): every pending
  // datagram is released.
  ~OverlappedUdpSocket();
  OverlappedUdpSocket(const OverlappedUdpSocket&) = delete;
  OverlappedUdpSocket& operator=(const OverlappedUdpSocket&) = delete;

  // The socket may change between passes; the transport sets it before
  // each.
  void SetSocket(platform::SocketHandle s) { socket_ = s; }
  platform::SocketHandle Socket() const { return socket_; }

  // Takes over the caller's reference. True: pending until the socket is
  // writable. False: sent at once, failed or refused by a full pending
  // list; whichever, released here.
  bool Send(net::PacketBuffer* datagram, const platform::Ipv4Endpoint& to);
  // Takes over the caller's reference. True: a datagram arrived now (the
  // caller keeps it, with its source and byte count). False: pending until
  // one arrives, or failed or refused by a full pending list (then
  // released).
  bool Receive(net::PacketBuffer* datagram, platform::Ipv4Endpoint* from, size_t* bytes);
  // Waits at most timeoutMs for one pending send or receive to complete or
  // for the wake-up, and completes at most one operation. A completed send
  // or receive is handed out through the accessors until the next wait;
  // its reference passes to the caller. The wake-up (or the time-out)
  // resets the wake event.
  void Wait(int timeoutMs, platform::WakeEvent* wake);

  size_t PendingSends() const { return sends_.size(); }
  size_t PendingReceives() const { return receives_.size(); }
  net::PacketBuffer* CompletedSend() const { return completedSend_; }
  net::PacketBuffer* CompletedReceive() const { return completedReceive_; }
  const platform::Ipv4Endpoint& CompletedSource() const { return completedSource_; }
  size_t CompletedBytes() const { return completedBytes_; }

 private:
  struct PendingSend {
    net::PacketBuffer* datagram;
    platform::Ipv4Endpoint to;
  };
  // A receive reads into the whole block of its datagram.
  static int ReceiveInto(platform::SocketHandle s, net::PacketBuffer* datagram, platform::Ipv4Endpoint* from);

  platform::SocketHandle socket_ = platform::kNoSocket;
  std::vector<PendingSend> sends_;
  std::vector<net::PacketBuffer*> receives_;
  net::PacketBuffer* completedSend_ = nullptr;
  net::PacketBuffer* completedReceive_ = nullptr;
  platform::Ipv4Endpoint completedSource_;
  size_t completedBytes_ = 0;
};

}  // namespace vv
