/*
 * Imitates overlapped socket calls with non-blocking ones: Send and Receive try at once and queue
 * the datagram when the socket would block, and Wait polls and retries the oldest entry. A queued
 * datagram carries one reference, which is either released here or passed to the caller through
 * Wait's accessors.
 */
#include "net/OverlappedUdpSocket.h"

#include "net/transport/DatagramHeader.h"
#include "net/transport/PacketBuffer.h"

namespace vv {

namespace p = platform;

OverlappedUdpSocket::OverlappedUdpSocket() {
  // Both lists are checked against this limit before each push, so they never reallocate.
  sends_.reserve(kMaxPending);
  receives_.reserve(kMaxPending);
}

OverlappedUdpSocket::~OverlappedUdpSocket() {
  for (PendingSend& s : sends_) s.datagram->Release();
  for (net::PacketBuffer* r : receives_) r->Release();
}

bool OverlappedUdpSocket::Send(net::PacketBuffer* datagram, const p::Ipv4Endpoint& to) {
  int n = p::SendToEndpoint(socket_, datagram->Data(), int(datagram->Length()), to);
  if (n < 0 && p::LastSocketError() == p::kErrWouldBlock && sends_.size() < kMaxPending) {
    sends_.push_back({datagram, to});
    return true;
  }
  // Sent, or failed: a lost datagram is the connection's resends' to cover.
  datagram->Release();
  return false;
}

int OverlappedUdpSocket::ReceiveInto(p::SocketHandle s, net::PacketBuffer* datagram, p::Ipv4Endpoint* from) {
  int room = int(datagram->Capacity() + net::kDatagramHeaderSize + net::kSealRoom);
  return p::RecvFromEndpoint(s, datagram->Data(), room, from);
}

bool OverlappedUdpSocket::Receive(net::PacketBuffer* datagram, p::Ipv4Endpoint* from, size_t* bytes) {
  p::Ipv4Endpoint source;
  int n = ReceiveInto(socket_, datagram, &source);
  if (n < 0 && p::LastSocketError() == p::kErrWouldBlock && receives_.size() < kMaxPending) {
    receives_.push_back(datagram);
    return false;
  }
  // An empty datagram (0 bytes) ends like an error: released, with from and bytes left unwritten.
  if (n <= 0) {
    datagram->Release();
    return false;
  }
  if (from) *from = source;
  if (bytes) *bytes = size_t(n);
  return true;
}

void OverlappedUdpSocket::Wait(int timeoutMs, p::WakeEvent* wake) {
  // Cleared first, so that a time-out or an early return cannot hand out the previous result
  // twice.
  completedSend_ = completedReceive_ = nullptr;
  completedBytes_ = 0;
  completedSource_ = {};
  p::PollEntry entry;
  entry.socket = socket_;
  entry.wantWrite = !sends_.empty();
  entry.wantRead = !receives_.empty();
  const bool watchSocket = entry.wantRead || entry.wantWrite;
  bool woken = false;
  int n = p::PollWithWake(&entry, watchSocket ? 1 : 0, wake, &woken, timeoutMs);
  if (n < 0) return;
  // Sends first, then receives, then the wake-up: one at a time.
  if (entry.writable && !sends_.empty()) {
    PendingSend send = sends_.front();
    int sent = p::SendToEndpoint(socket_, send.datagram->Data(), int(send.datagram->Length()), send.to);
    // Still blocked: the entry keeps its place at the front for the next wait.
    if (sent < 0 && p::LastSocketError() == p::kErrWouldBlock) return;
    sends_.erase(sends_.begin());
    // A send that failed for another reason also counts as completed, so the caller still gets the
    // reference to release.
    completedSend_ = send.datagram;
    return;
  }
  if ((entry.readable || entry.failed) && !receives_.empty()) {
    net::PacketBuffer* datagram = receives_.front();
    p::Ipv4Endpoint source;
    int got = ReceiveInto(socket_, datagram, &source);
    if (got < 0 && p::LastSocketError() == p::kErrWouldBlock) return;
    receives_.erase(receives_.begin());
    if (got <= 0) {
      datagram->Release();
      return;
    }
    completedReceive_ = datagram;
    completedSource_ = source;
    completedBytes_ = size_t(got);
    return;
  }
  // The returns above skip this reset, so a wake-up that coincides with a completed operation is
  // left for a later wait.
  if (wake && (woken || n == 0)) wake->Reset();
}

}  // namespace vv
