// Relay routes between peers that cannot reach each other, each
// connection's share of the capacity, and the probe that measures this
// machine's upstream capacity during a race.

#include <algorithm>

#include "core/LittleEndian.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetTransport.h"

namespace vv::net {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Marks a leg that cannot carry traffic. A usable leg costs at most 2550 (a byte times 10), so two
// usable legs stay well below this and one unusable leg alone lifts a path to it or above.
constexpr int32_t kUnusable = 9999;
constexpr uint32_t kNoStreams = 9999999;
constexpr uint32_t kShareUnit = 138;

struct Participant {
  int32_t peerId;
  uint32_t capacity;
  uint32_t streams;
  NetConnection* connection;  // null for this machine
};

// What `from` reports about its link to `to`.
uint8_t LatencyByte(const Participant& from, const Participant& to, NetTransport& transport) {
  // At most one of the two may be this machine, since its null connection is never followed. A
  // remote peer's figure for this machine sits in that peer's table under the index it knows this
  // machine by.
  if (!from.connection) return to.connection->OwnLatencyByte();
  if (!to.connection) return from.connection->LatencyTo(from.connection->OwnIndex());
  return from.connection->LatencyTo(transport.IndexOf(to.peerId));
}

// The smaller of the two directions' bytes: one side's report suffices
// while the other's is still unknown (it may travel only through the relay
// being chosen).
int32_t LegCost(const Participant& a, const Participant& b, NetTransport& transport) {
  const uint8_t byte = std::min(LatencyByte(a, b, transport), LatencyByte(b, a, transport));
  if (byte >= NetConnection::kLatencyNoLink) return kUnusable;
  return int32_t(byte) * 10;
}

bool DirectLinkBroken(const Participant& a, const Participant& b, NetTransport& transport) {
  // One side's report is enough to call the link broken, and only the exact no-link byte counts.
  // LegCost is stricter and refuses any higher byte too.
  return LatencyByte(a, b, transport) == NetConnection::kLatencyNoLink ||
         LatencyByte(b, a, transport) == NetConnection::kLatencyNoLink;
}

struct Candidate {
  int index = -1;
  bool weak = true;
  int32_t cost = 0;
  int32_t pathCost = 0;
};

// Strong before weak, then the cheaper; equal ones go to the lowest peer id.
bool Better(const Candidate& a, const Candidate& b, const Participant* parts) {
  // Both indices must be valid here, so the caller takes its first candidate without asking.
  if (a.weak != b.weak) return !a.weak;
  if (a.cost != b.cost) return a.cost < b.cost;
  return parts[a.index].peerId < parts[b.index].peerId;
}

Candidate Evaluate(const Participant* parts, int c, int a, int b, NetTransport& transport) {
  Candidate candidate;
  candidate.index = c;
  candidate.pathCost = LegCost(parts[a], parts[c], transport) + LegCost(parts[c], parts[b], transport);
  const Participant& p = parts[c];
  // With no capacity known the peer ranks last, but its path cost stays real, so it can still be
  // chosen when nobody better exists.
  if (p.capacity == 0) {
    candidate.weak = true;
    candidate.cost = kUnusable;
    return candidate;
  }
  // The two extra streams are the load that relaying this pair would add. Capacity 16560 with 2
  // streams gives 16560 / 4 / 138 = 30.
  const uint32_t share = p.streams == 0 ? kNoStreams / kShareUnit : p.capacity / (p.streams + 2) / kShareUnit;
  candidate.weak = share < 10;
  int32_t penalty = 0;
  if (share == 0) {
    penalty = kUnusable;
  } else if (share <= 30) {
    // The penalty grows as the share shrinks: 30 adds 99, 10 adds 300, 1 adds 3000, and from 31 up
    // nothing is added.
    penalty = int32_t(1000 / share * 3);
  }
  candidate.cost = candidate.pathCost + penalty;
  return candidate;
}

uint32_t PerStream(uint32_t capacity, uint32_t streams) { return streams == 0 ? kNoStreams : capacity / streams; }

}  // namespace

// Lists the open peers and this machine, picks a relay for each pair whose direct link is broken,
// then derives each connection's share from the resulting stream counts.
void NetTransport::ComputeRoutes() {
  Guard hold(lock_);
  Participant parts[kMaxConnections + 1];
  int n = 0;
  int self = -1;
  const uint32_t ownCapacity = std::max(estimator_.Capacity(), BandwidthEstimator::kMinCapacity);
  for (int i = 0; i < count_; ++i) {
    NetConnection* connection = table_[i];
    // Cleared before the closed check, so a closed connection keeps no old relay either.
    connection->SetRelayPeerId(-1);
    if (connection->Closed()) continue;
    // Puts this machine before the first higher peer id. The order matters: each relay chosen
    // raises that peer's stream count before the next pair is scored.
    if (self < 0 && connection->PeerId() > ownPeerId_) {
      self = n;
      parts[n++] = {ownPeerId_, ownCapacity, 0, nullptr};
    }
    parts[n++] = {connection->PeerId(), connection->PeerCapacity(), 0, connection};
  }
  if (self < 0) {
    self = n;
    parts[n++] = {ownPeerId_, ownCapacity, 0, nullptr};
  }
  const uint32_t connections = uint32_t(n - 1);
  for (int i = 0; i < n; ++i) parts[i].streams = connections;
  streamCount_ = connections;

  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      if (!DirectLinkBroken(parts[a], parts[b], *this)) continue;
      Candidate best;
      Candidate mine;
      for (int c = 0; c < n; ++c) {
        if (c == a || c == b) continue;
        const Candidate candidate = Evaluate(parts, c, a, b, *this);
        if (c == self) mine = candidate;
        if (best.index < 0 || Better(candidate, best, parts)) best = candidate;
      }
      // Tests the path, not the cost, so a penalty alone never rules a relay out.
      const bool found = best.index >= 0 && best.pathCost <= kUnusable - 1;
      if (found) parts[best.index].streams += 2;
      if (a == self || b == self) {
        NetConnection* other = parts[a == self ? b : a].connection;
        if (found) other->SetRelayPeerId(parts[best.index].peerId);
      } else if (mine.index >= 0 && mine.pathCost < kUnusable) {
        // This machine counts two streams for every pair of others it could relay, chosen or not,
        // so streamCount_ may exceed its own entry in parts.
        streamCount_ += 2;
      }
    }
  }

  for (int i = 0; i < n; ++i) {
    NetConnection* connection = parts[i].connection;
    if (!connection) continue;
    const Participant* other = &parts[i];
    // A relayed peer is limited by its relay's capacity and streams. With 41400 over 3 streams
    // here (13800) and 20700 over 5 at the relay (4140), the share is 4140.
    if (connection->RelayPeerId() != -1) {
      for (int k = 0; k < n; ++k)
        if (parts[k].peerId == connection->RelayPeerId()) other = &parts[k];
    }
    const uint32_t share =
        std::min(PerStream(ownCapacity, streamCount_), PerStream(other->capacity, other->streams));
    connection->SetCapacityShare(share);
    connection->Flow().SetCapacityCap(capacityCapMode_, share);
  }
}

void NetTransport::SetModes(bool capacityCapMode, bool budgetMode) {
  Guard hold(lock_);
  capacityCapMode_ = capacityCapMode;
  budgetMode_ = budgetMode;
  // Reapplies the shares ComputeRoutes stored last; nothing is recomputed.
  for (int i = 0; i < count_; ++i) table_[i]->Flow().SetCapacityCap(capacityCapMode_, table_[i]->CapacityShare());
}

void NetTransport::SendCapacity(int32_t peerId) {
  unsigned char record[6] = {kRecordCapacity, 4};
  StoreLE32(record + 2, std::max(estimator_.Capacity(), BandwidthEstimator::kMinCapacity));
  Send(peerId, record, true);
}

void NetTransport::AnnounceCapacityToAll() {
  unsigned char record[6] = {kRecordCapacity, 4};
  StoreLE32(record + 2, estimator_.Capacity());
  SendToAll(nullptr, 0, record, true);
}

void NetTransport::SetMonitoring(bool on) {
  Guard hold(lock_);
  if (on == monitoring_) return;
  monitoring_ = on;
  if (on) {
    SetModes(false, false);
    return;
  }
  // The probe ends before the announcement, so peers get the estimate as it stands afterwards.
  // Clearing the probed marks lets a later monitoring period probe the same connections again.
  if (probeRunning_ || estimator_.Probing()) {
    estimator_.EndProbe(false);
    probeRunning_ = false;
  }
  AnnounceCapacityToAll();
  for (int i = 0; i < count_; ++i) {
    table_[i]->SetProbing(false);
    table_[i]->SetProbed(false);
  }
  SetModes(true, false);
}

// Moves the probe through its states, one step a call: watch a running one, settle a finished one,
// or start one when capacity looks short.
void NetTransport::CheckCapacity() {
  Guard hold(lock_);
  if (!monitoring_) return;
  if (probeRunning_) {
    if (estimator_.Probing()) {
      // Puts both modes back off if something switched them on during the probe.
      if (capacityCapMode_ || budgetMode_) SetModes(false, false);
      return;
    }
    probeRunning_ = false;
    bool fresh = false;
    for (int i = 0; i < count_; ++i) {
      NetConnection* connection = table_[i];
      if (!connection->Probing()) continue;
      // Read before the mark is set below. A probe that covered only connections probed earlier is
      // not announced.
      fresh = fresh || !connection->Probed();
      connection->SetProbing(false);
      connection->SetProbed(true);
    }
    if (fresh) AnnounceCapacityToAll();
    SetModes(true, false);
    return;
  }
  // Each stream needs 4140, so 5 streams are satisfied by 20700 and no probe starts.
  if (estimator_.Capacity() >= streamCount_ * kStreamCapacity) return;
  bool unprobed = false;
  for (int i = 0; i < count_; ++i) {
    const NetConnection* connection = table_[i];
    unprobed = unprobed || (connection->Established() && !connection->Closed() && !connection->Probed() &&
                            !connection->Probing());
  }
  // Without a new established connection another probe is pointless; this keeps a lasting shortage
  // from probing endlessly.
  if (!unprobed) return;
  estimator_.StartProbe();
  probeRunning_ = true;
  // Marks all connections, even those probed before, since the completion step above settles only
  // marked ones.
  for (int i = 0; i < count_; ++i) table_[i]->SetProbing(true);
  SetModes(false, false);
}

}  // namespace vv::net
