#include "NetRelay.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/ThreadPriority.h"

namespace vv::tools {

namespace p = platform;

namespace {

// The system stamps each datagram with the time it reached the socket.
void EnableArrivalTimes(p::SocketHandle s) {
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// A datagram and, in microseconds of the steady clock, when it reached the
// socket (the time of the read when the system gave no stamp).
int ReceiveStamped(p::SocketHandle s, void* buffer, int size, p::Ipv4Endpoint* from, int64_t* arrivalUs) {
  sockaddr_in a{};
  iovec data{buffer, size_t(size < 0 ? 0 : size)};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_name = &a;
  message.msg_namelen = sizeof a;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(s, &message, 0);
  if (n < 0) return -1;
  if (from) *from = {a.sin_addr.s_addr, a.sin_port};
  using namespace std::chrono;
  const int64_t steadyNow = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  *arrivalUs = steadyNow;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp;
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    // The stamp is of the wall clock: its age, taken off the steady now.
    const int64_t realNow = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t age = realNow - (int64_t(stamp.tv_sec) * 1000000 + stamp.tv_nsec / 1000);
    if (age > 0) *arrivalUs = steadyNow - age;
  }
  return int(n);
}

}  // namespace

NetRelay::~NetRelay() {
  Stop();
  for (int i = 0; i < peers_; ++i) p::CloseSocket(front_[i]);
}

bool NetRelay::Open(int peers, uint32_t seed, const std::vector<uint16_t>& frontPorts) {
  if (peers < 1 || peers > kMaxPeers) return false;
  random_.seed(seed);
  for (int i = 0; i < peers; ++i) {
    front_[i] = p::UdpSocket(false, false);
    peers_ = i + 1;
    const uint16_t port = size_t(i) < frontPorts.size() ? frontPorts[size_t(i)] : 0;
    p::Ipv4Endpoint at{p::HostToNet32(0x7f000001u), p::HostToNet16(port)};
    if (front_[i] == p::kNoSocket || !p::BindIpv4(front_[i], at) || !p::LocalEndpoint(front_[i], &at)) return false;
    // Best effort: a smaller buffer only loses more while the relay waits.
    p::SetReceiveBuffer(front_[i], kFrontBufferBytes);
    // Delays count from a datagram's arrival, not from when this thread
    // got to it (see Schedule).
    EnableArrivalTimes(front_[i]);
    frontPort_[i] = p::NetToHost16(at.port);
  }
  return true;
}

void NetRelay::SetPeer(int peer, const p::Ipv4Endpoint& real) {
  std::lock_guard<std::mutex> hold(lock_);
  real_[peer] = real;
}

void NetRelay::SetImpairment(const Impairment& impairment) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& row : impairment_)
    for (Impairment& cell : row) cell = impairment;
}

void NetRelay::SetImpairment(int from, int to, const Impairment& impairment) {
  std::lock_guard<std::mutex> hold(lock_);
  impairment_[from][to] = impairment;
}

void NetRelay::Block(int a, int b, bool blocked) {
  std::lock_guard<std::mutex> hold(lock_);
  blocked_[a][b] = blocked_[b][a] = blocked;
}

void NetRelay::SetDropFilter(DropFilter drop) {
  std::lock_guard<std::mutex> hold(lock_);
  dropFilter_ = std::move(drop);
}

RelayCounts NetRelay::Counts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

int64_t NetRelay::NowUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NetRelay::Start(uint32_t durationMs) {
  stop_ = false;
  thread_ = std::thread([this, durationMs] { Run(durationMs); });
}

void NetRelay::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void NetRelay::Run(uint32_t durationMs) {
  // Best effort: the games' network threads ask for the same, and a relay
  // behind them would add their waits for a core to its own delays.
  p::RaiseThreadPriority();
  const int64_t end = durationMs ? NowUs() + int64_t(durationMs) * 1000 : INT64_MAX;
  p::PollEntry entries[kMaxPeers];
  bool more = false;
  while (!stop_ && NowUs() < end) {
    int64_t waitUs = more ? 0 : 5000;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!pending_.empty()) waitUs = std::min(waitUs, pending_.top().dueUs - NowUs());
    }
    for (int i = 0; i < peers_; ++i) entries[i] = {front_[i], true, false, false, false, false};
    // Rounded up: a wait of less than a millisecond would spin.
    const int n = p::PollSockets(entries, size_t(peers_), int((std::max<int64_t>(waitUs, 0) + 999) / 1000));
    more = false;
    if (n > 0) {
      for (int i = 0; i < peers_; ++i)
        if (entries[i].readable && Receive(i)) more = true;
    }
    SendDue();
  }
}

bool NetRelay::Receive(int front) {
  unsigned char buffer[2048];
  for (int read = 0; read < kReadsPerTurn; ++read) {
    p::Ipv4Endpoint source;
    int64_t arrivalUs = 0;
    const int n = ReceiveStamped(front_[front], buffer, int(sizeof buffer), &source, &arrivalUs);
    if (n < 0) return false;
    // A socket's datagrams are read in the order they came: the stamps,
    // moved onto the steady clock a read at a time, must keep it.
    arrivalUs = std::max(arrivalUs, lastArrivalUs_[front]);
    lastArrivalUs_[front] = arrivalUs;
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_.received;
    int from = -1;
    for (int i = 0; i < peers_; ++i)
      if (real_[i] == source) from = i;
    if (from < 0) {
      ++counts_.unknownSource;
      continue;
    }
    if (blocked_[from][front] || (dropFilter_ && dropFilter_(from, front, buffer, size_t(n)))) {
      ++counts_.blocked;
      continue;
    }
    Schedule(from, front, buffer, size_t(n), arrivalUs);
  }
  return true;
}

// A datagram is due its delay after it reached the front port. Counted
// from the read instead, the datagrams that waited there while this thread
// had no core (a loaded machine) were all given their jitter at once: two
// sent a second apart could swap, and a receiver that takes datagrams
// older than its newest as stale lost the one that came second.
void NetRelay::Schedule(int from, int to, const unsigned char* bytes, size_t length, int64_t arrivalUs) {
  const Impairment& im = impairment_[from][to];
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (chance(random_) < im.drop) {
    ++counts_.dropped;
    return;
  }
  const int copies = chance(random_) < im.duplicate ? 2 : 1;
  if (copies == 2) ++counts_.duplicated;
  for (int c = 0; c < copies; ++c) {
    std::uniform_int_distribution<uint32_t> delay(im.minDelayMs, std::max(im.minDelayMs, im.maxDelayMs));
    int64_t ms = delay(random_);
    if (chance(random_) < im.reorder) {
      ms += im.reorderDelayMs;
      ++counts_.reordered;
    }
    if (ms > 0) ++counts_.delayed;
    pending_.push({arrivalUs + ms * 1000, order_++, from, to, std::vector<unsigned char>(bytes, bytes + length)});
  }
}

void NetRelay::SendDue() {
  std::lock_guard<std::mutex> hold(lock_);
  const int64_t now = NowUs();
  // Due datagrams leave in the order of their due times.
  while (!pending_.empty() && pending_.top().dueUs <= now) {
    const Pending& q = pending_.top();
    // From the sender's front port, so the receiver answers through it.
    if (p::SendToEndpoint(front_[q.from], q.bytes.data(), int(q.bytes.size()), real_[q.to]) >= 0) ++counts_.forwarded;
    pending_.pop();
  }
}

}  // namespace vv::tools
