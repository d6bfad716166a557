#include "NetRelay.h"

#include <algorithm>
#include <chrono>

#include "platform/ThreadPriority.h"

namespace vv::tools {

namespace p = platform;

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
    const int n = p::RecvFromEndpoint(front_[front], buffer, int(sizeof buffer), &source);
    if (n < 0) return false;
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
    Schedule(from, front, buffer, size_t(n));
  }
  return true;
}

void NetRelay::Schedule(int from, int to, const unsigned char* bytes, size_t length) {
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
    pending_.push({NowUs() + ms * 1000, order_++, from, to, std::vector<unsigned char>(bytes, bytes + length)});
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
