#include "net/peer/PeerMessageDispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "game/GameMessages.h"
#include "net/transport/ExtendSequence.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {

namespace {

constexpr size_t kRaceEventSize = 13;
constexpr size_t kDepartureSize = 10;
constexpr int32_t kFirstRaceEvent = 6000;
constexpr int32_t kLastRaceEvent = 6999;

// The order of a record inside a delivered turn: its time, then its
// argument byte. Only departures and race events are delivered.
int32_t TimeOf(const unsigned char* record) {
  return int32_t(LoadLE32(record + (record[0] == kRecordDeparture ? 6 : 3)));
}

bool Delivered(const unsigned char* record) {
  return record[0] == kRecordRaceEvent || record[0] == kRecordDeparture;
}

void SyntheticTick(unsigned char tick[PeerMessageDispatcher::kTickSize]) {
  std::memset(tick, 0, PeerMessageDispatcher::kTickSize);
  tick[0] = kRecordTick;
  tick[1] = 14;
  tick[14] = 0xFF;
  tick[15] = 0x0F;
}

}  // namespace

PeerMessageDispatcher::PeerMessageDispatcher(DispatcherLink& link, BinnedHeap& heap) : link_(link) {
  incoming_.Init(heap, kQueueBlock, false, incomingFirst_, sizeof incomingFirst_);
  outgoing_.Init(heap, kQueueBlock, false, outgoingFirst_, sizeof outgoingFirst_);
  streams_.reserve(kMostStreams);
  // Room for a busy turn of every stream from the start.
  gathered_.reserve(kGatheredReserve);
  outgoingSorted_.reserve(kGatheredReserve);
}

PeerMessageDispatcher::~PeerMessageDispatcher() {
  streams_.clear();
  incoming_.Free();
  outgoing_.Free();
}

uint32_t PeerMessageDispatcher::ImmediateMask() { return EVENTTYPE_RACE_EVENTS; }

bool PeerMessageDispatcher::StaysLocal(int32_t id) {
  return id == msg::kFastestLap || id == msg::kRecordLap || id == msg::kHighScorePlace ||
         id == msg::kHardestContact;
}

// A race event of this machine waits for the next update as a record;
// nothing reaches the receiver's listeners before its turn is delivered.
void PeerMessageDispatcher::Handle(const Message& message) {
  if (!enabled_ || StaysLocal(message.id)) return;
  unsigned char record[kRaceEventSize] = {kRecordRaceEvent, 11};
  record[2] = uint8_t(message.argument);
  // The fourth word of a race event is the race time it applies at.
  StoreLE32(record + 3, uint32_t(message.player));
  StoreLE16(record + 7, uint16_t(message.id));
  StoreLE32(record + 9, message.data.Word());
  if (!outgoing_.Push(record)) std::fprintf(stderr, "Velvane 2: a race event was dropped (no memory)\n");
}

bool PeerMessageDispatcher::NextMessage(Message& out) {
  const unsigned char* record = incoming_.Front();
  if (!record) return false;
  out = Message{};
  out.player = 0;
  if (record[0] == kRecordDeparture) {
    out.id = kDepartureMessage;
    out.argument = int32_t(LoadLE32(record + 2));
    out.player = int32_t(LoadLE32(record + 6));
  } else if (record[0] == kRecordRaceEvent) {
    out.id = LoadLE16(record + 7);
    out.argument = record[2];
    out.player = int32_t(LoadLE32(record + 3));
    out.data = MessageData::FromWord(LoadLE32(record + 9));
  } else {
    return false;
  }
  out.SetCategory();
  incoming_.PopFront();
  return true;
}

bool PeerMessageDispatcher::AddPeer(int32_t peerId) {
  if (Find(peerId)) return true;
  if (StreamCount() >= kMostStreams) return false;
  streams_.push_back(std::make_unique<PeerStream>(peerId));
  if (peerId == link_.OwnPeerId()) own_ = streams_.back().get();
  return true;
}

void PeerMessageDispatcher::Start() {
  enabled_ = true;
  tickTime_ = 0;
  now_ = 0;
  delivered_ = 0;
  stopAnnounced_ = false;
  std::sort(streams_.begin(), streams_.end(),
            [](const std::unique_ptr<PeerStream>& a, const std::unique_ptr<PeerStream>& b) {
              return a->peerId < b->peerId;
            });
  own_ = Find(link_.OwnPeerId());
  for (auto& stream : streams_) stream->Start();
  incoming_.Reset();
  outgoing_.Reset();
}

void PeerMessageDispatcher::Stop() {
  incoming_.Reset();
  unsigned char tick[kTickSize];
  SyntheticTick(tick);
  SendToPeers(tick);
  enabled_ = false;
  tickTime_ = 0;
  delivered_ = 0;
  stopAnnounced_ = false;
  incoming_.Reset();
  streams_.clear();
  own_ = nullptr;
}

void PeerMessageDispatcher::Drive(int32_t stepMs) {
  if (!enabled_) return;
  Update(now_ + stepMs);
  incoming_.Reset();
}

PeerStream* PeerMessageDispatcher::Find(int32_t peerId) {
  for (auto& stream : streams_)
    if (stream->peerId == peerId) return stream.get();
  return nullptr;
}

int PeerMessageDispatcher::SlotOf(const PeerStream* stream) const {
  for (int i = 0; i < int(streams_.size()); ++i)
    if (streams_[size_t(i)].get() == stream) return i;
  return -1;
}

bool PeerMessageDispatcher::Connected(const PeerStream& stream) { return link_.IsConnected(stream.peerId); }

void PeerMessageDispatcher::SendToPeers(const unsigned char* record) {
  for (auto& stream : streams_)
    if (stream.get() != own_) link_.SendTo(stream->peerId, record);
}

void PeerMessageDispatcher::BuildTick(unsigned char tick[kTickSize]) {
  std::memset(tick, 0, kTickSize);
  tick[0] = kRecordTick;
  tick[1] = 14;
  for (int i = 0; i < StreamCount(); ++i) {
    const PeerStream& stream = *streams_[size_t(i)];
    bool notWaited = true;
    if (&stream != own_) {
      tick[2 + i] = uint8_t(stream.ticksReceived);
      notWaited = !Connected(stream);
    }
    if (notWaited) tick[14 + i / 8] |= uint8_t(1u << (i % 8));
  }
}

// A tick for every turn boundary up to t, so that a record stamped t lands
// in turn t div 500.
void PeerMessageDispatcher::EmitTicks(int32_t t) {
  while (own_ && !own_->stopped && !own_->left) {
    const int64_t boundary = (int64_t(tickTime_) / kTurnMs + 1) * kTurnMs;
    if (int64_t(t) < boundary) return;
    // Turns of this machine wait for a machine whose race clock fell
    // behind (a loaded one): that machine is cut off, not this one. Early
    // enough that this machine's ticks still tell the others it lost the
    // laggard, so that everybody gives it up at the same turn; with its
    // history full it waits, sending no tick, rather than leave.
    const int inUse = own_->history.SlotsInUse();
    const bool laggards = inUse > int(kLagCutOff) && CutOffLaggards();
    if (inUse >= TurnHistory::kMostInUse) {
      if (!laggards) CutOff(*own_, "no peer completes its turns");
      return;
    }
    tickTime_ = int32_t(boundary);
    unsigned char tick[kTickSize];
    BuildTick(tick);
    SendToPeers(tick);
    Handle(own_, tick, -1, false);
  }
}

void PeerMessageDispatcher::SendOutgoing() {
  std::vector<Outgoing>& pending = outgoingSorted_;
  pending.clear();
  while (const unsigned char* record = outgoing_.Next()) {
    if (record[0] != kRecordRaceEvent) continue;
    Outgoing o{{}, pending.size()};
    std::memcpy(o.bytes, record, kRaceEventSize);
    pending.push_back(o);
  }
  outgoing_.Reset();
  std::sort(pending.begin(), pending.end(), [](const Outgoing& a, const Outgoing& b) {
    const int32_t ta = TimeOf(a.bytes), tb = TimeOf(b.bytes);
    if (ta != tb) return ta < tb;
    if (a.bytes[2] != b.bytes[2]) return a.bytes[2] < b.bytes[2];
    return a.arrival < b.arrival;
  });
  for (const Outgoing& o : pending) {
    EmitTicks(TimeOf(o.bytes));
    SendToPeers(o.bytes);
    Handle(own_, o.bytes, -1, false);
  }
}

void PeerMessageDispatcher::Update(int32_t now) {
  if (!enabled_) return;
  now_ = now;
  SendOutgoing();
  EmitTicks(now);

  bool allOver = true;
  for (auto& stream : streams_) allOver = allOver && (stream->gone || stream->stopped);
  if (allOver && !stopAnnounced_) {
    stopAnnounced_ = true;
    const unsigned char allStopped[2] = {kRecordAllStopped, 0};
    Handle(own_, allStopped, -1, false);
    SendToPeers(allStopped);
  }

  const bool complete = CheckStreams();

  // Somebody must still be there for a turn to mean anything.
  PeerStream* live = nullptr;
  for (auto& stream : streams_) {
    const bool stillIn = !stream->left || stream->leftAt >= delivered_;
    if (!stream->gone && Connected(*stream) && stillIn) {
      live = stream.get();
      break;
    }
  }
  if (!live) {
    Stop();
    return;
  }
  if (complete) {
    DeliverTurn();
    // A slow frame's update ends two turns or more (the race clock catches
    // up a second a frame): every turn complete goes now, or the turns
    // waiting here grow by one each such frame until this machine's
    // history is full and it leaves, with nobody behind.
    // (Only while a live stream holds more: with none, one turn an update.)
    auto liveAhead = [this] {
      for (auto& s : streams_)
        if (s->Live() && !s->gone && s->ticksReceived > uint32_t(delivered_)) return true;
      return false;
    };
    while (liveAhead() && CheckStreams()) DeliverTurn();
  }
  for (auto& stream : streams_) Trim(*stream);
}

// Serves subscribers, finds which streams hold the turn back, keeps or
// drops relays, looks for new ones and gives up streams nobody can serve.
// True when every stream has completed the turn to deliver.
bool PeerMessageDispatcher::CheckStreams() {
  bool complete = true;
  const int n = StreamCount();
  for (int slot = 0; slot < n; ++slot) {
    PeerStream& p = *streams_[size_t(slot)];
    ServeSubscribers(p);
    if (!p.Live()) continue;
    if (p.gone && p.leaveTime < 0) p.leaveTime = delivered_ * kTurnMs;
    if (p.ticksReceived > uint32_t(delivered_) || p.gone) continue;
    complete = false;

    if (p.relay >= 0) {
      // A relay that has no stream, is cut off, or has lost the stream
      // itself without holding more of it than this machine, is dropped.
      PeerStream* r = Find(p.relay);
      const bool keep = r && Connected(*r) && (!r->unreachable[slot] || r->acknowledged[slot] > p.ticksReceived);
      if (!keep) SetRelay(p, -1);
    }
    if (Connected(p) || p.gone || p.relay >= 0) continue;

    bool nobodyReaches = true;
    for (int step = 1; step < n; ++step) {
      PeerStream& e = *streams_[size_t((slot + step) % n)];
      if (&e == own_ || !Connected(e)) continue;
      if (e.acknowledged[slot] > p.ticksReceived) {
        SetRelay(p, e.peerId);
        nobodyReaches = false;
        break;
      }
      nobodyReaches = nobodyReaches && e.unreachable[slot];
    }
    if (nobodyReaches) p.gone = true;
  }
  return complete;
}

void PeerMessageDispatcher::DeliverTurn() {
  const uint32_t k = uint32_t(delivered_);
  std::vector<Gathered>& gathered = gathered_;
  gathered.clear();
  for (size_t s = 0; s < streams_.size(); ++s) {
    PeerStream* stream = streams_[s].get();
    RecordDeparture(*stream);
    if (!stream->history.HoldsClosed(k)) continue;
    stream->history.ForEach(k, [&](const unsigned char* record, int position) {
      if (Delivered(record)) gathered.push_back({record, TimeOf(record), record[2], position, int(s)});
    });
  }
  // The streams' order (by peer id) breaks the last ties, so the order is
  // total and a plain sort gives what a stable one would, without the
  // buffer a stable sort takes from the heap.
  std::sort(gathered.begin(), gathered.end(), [](const Gathered& a, const Gathered& b) {
    if (a.time != b.time) return a.time < b.time;
    if (a.argument != b.argument) return a.argument < b.argument;
    if (a.position != b.position) return a.position < b.position;
    return a.stream < b.stream;
  });
  for (const Gathered& g : gathered) {
    if (!incoming_.Push(g.record)) {
      std::fprintf(stderr, "Velvane 2: a delivered turn was dropped (no memory)\n");
      incoming_.Reset();
      break;
    }
  }
  ++delivered_;
}

// A stream given up gets its departure, then a tick, in the turn that was
// current when it was given up.
void PeerMessageDispatcher::RecordDeparture(PeerStream& stream) {
  if (!stream.Live() || !stream.gone || stream.leaveTime < 0 || stream.departureRecorded) return;
  unsigned char departure[kDepartureSize] = {kRecordDeparture, 8};
  StoreLE32(departure + 2, uint32_t(stream.peerId));
  StoreLE32(departure + 6, uint32_t(stream.leaveTime));
  stream.history.Append(departure);
  if (stream.history.OpenTurn()) ++stream.ticksReceived;
  stream.departureRecorded = true;
}

// Whole turns to every peer that asked for this stream, each followed by a
// tick, framed by 125 (which names the first turn of the frame) and 126.
void PeerMessageDispatcher::ServeSubscribers(PeerStream& p) {
  for (int i = 0; i < p.subscriberCount; ++i) {
    PeerStream::Subscriber& s = p.subscribers[i];
    if (s.next >= p.ticksReceived) continue;
    unsigned char begins[10] = {kRecordRelayBegins, 8};
    StoreLE32(begins + 2, uint32_t(p.peerId));
    StoreLE32(begins + 6, s.next);
    link_.SendTo(s.peerId, begins);
    unsigned char tick[kTickSize];
    SyntheticTick(tick);
    // A turn no longer held cannot be passed on: the subscriber then
    // waits for it elsewhere rather than take a gap for an empty turn.
    while (s.next < p.ticksReceived && p.history.HoldsClosed(s.next)) {
      p.history.ForEach(s.next, [&](const unsigned char* record, int) { link_.SendTo(s.peerId, record); });
      link_.SendTo(s.peerId, tick);
      ++s.next;
    }
    const unsigned char ends[2] = {kRecordRelayEnds, 0};
    link_.SendTo(s.peerId, ends);
    if (s.next < p.ticksReceived) {
      p.RemoveSubscriber(s.peerId);
      --i;
    }
  }
}

void PeerMessageDispatcher::SetRelay(PeerStream& p, int32_t peer) {
  if (peer == p.relay) return;
  // The partial turn will come again, whole, from the new path.
  p.history.EmptyOpenSlot();
  if (peer < 0) {
    unsigned char unsubscribe[6] = {kRecordUnsubscribe, 4};
    StoreLE32(unsubscribe + 2, uint32_t(p.peerId));
    link_.SendTo(p.relay, unsubscribe);
  } else {
    unsigned char subscribe[10] = {kRecordSubscribe, 8};
    StoreLE32(subscribe + 2, uint32_t(p.peerId));
    StoreLE32(subscribe + 6, p.ticksReceived);
    link_.SendTo(peer, subscribe);
  }
  p.relay = peer;
}

// Keeps the turns some connected peer may still need relayed; a peer
// that holds more than 48 turns fewer of a stream than this machine is cut
// off. Turns of the stream beyond this machine's own count for nothing: a
// peer that runs ahead of real time (and is cut off for it) must not make
// the others look behind on its stream. A peer whose stream stopped (its
// race is over) takes no more turns and is behind on nothing: cut off, a
// machine whose race ended half a minute before this one's lost its link
// to it, and with it the session.
void PeerMessageDispatcher::Trim(PeerStream& x) {
  const int xSlot = SlotOf(&x);
  int64_t m = delivered_;
  const uint32_t due = own_ ? std::min(x.ticksReceived, own_->ticksReceived) : x.ticksReceived;
  for (auto& y : streams_) {
    if (y.get() == &x || y.get() == own_ || y->stopped || !Connected(*y)) continue;
    const uint32_t holds = y->acknowledged[xSlot];
    if (due > holds && due - holds > kLagCutOff) {
      std::fprintf(stderr, "Velvane 2: peer %d cut off: %u turns behind on the race events of peer %d\n",
                   int(y->peerId), unsigned(due - holds), int(x.peerId));
      link_.Drop(y->peerId);
      continue;
    }
    m = std::min<int64_t>(m, holds);
  }
  if (&x == own_) m = delivered_;
  x.history.DropBelow(m - 1);
}

void PeerMessageDispatcher::RecordListener(const unsigned char* record, int32_t source, const NetAddressBlock&,
                                           void* user) {
  static_cast<PeerMessageDispatcher*>(user)->OnRecord(record, source);
}

void PeerMessageDispatcher::OnRecord(const unsigned char* record, int32_t source) {
  if (record[0] < kRecordTick || !enabled_ || source < 0) return;
  if (!RecordAcceptedFromPeer(record[0], record[1])) return;
  PeerStream* stream = Find(source);
  if (!stream || stream == own_) return;
  Handle(stream, record, source, false);
}

void PeerMessageDispatcher::Handle(PeerStream* s, const unsigned char* record, int32_t source, bool relayed) {
  if (!s) return;
  if (s != own_ && !relayed) {
    const int32_t path = s->relay >= 0 ? s->relay : s->peerId;
    if (source != path) return;
  }
  switch (record[0]) {
    case kRecordRelayBegins:
      s->redirect = int32_t(LoadLE32(record + 2));
      s->redirectTurn = LoadLE32(record + 6);
      return;
    case kRecordRelayEnds:
      s->redirect = -1;
      return;
    case kRecordSubscribe:
      if (!relayed) {
        Handle(Find(int32_t(LoadLE32(record + 2))), record, source, true);
      } else if (source != s->peerId) {
        // A subscribe starts the subscription again where it asks.
        s->RemoveSubscriber(source);
        s->AddSubscriber(source, LoadLE32(record + 6));
      }
      return;
    case kRecordUnsubscribe:
      if (!relayed)
        Handle(Find(int32_t(LoadLE32(record + 2))), record, source, true);
      else
        s->RemoveSubscriber(source);
      return;
    default:
      break;
  }
  if (s->redirect >= 0 && !relayed) {
    // Only the relay this machine chose for that stream may speak for it,
    // and only of the turn this machine lacks next. A relay dropped and
    // chosen again may still be serving its old subscription when the new
    // one is asked for (the unsubscribe and subscribe are still on their
    // way): taken as they came, those turns were counted as the ones asked
    // for and then came again, every event of them twice.
    PeerStream* target = Find(s->redirect);
    const uint32_t turn = s->redirectTurn;
    if (record[0] == kRecordTick) ++s->redirectTurn;
    if (target && target != s && target->relay == source && turn == target->ticksReceived)
      Take(*target, record, source, true);
    return;
  }
  Take(*s, record, source, relayed);
}

void PeerMessageDispatcher::Take(PeerStream& s, const unsigned char* record, int32_t source, bool relayed) {
  if (s.stopped) {
    if (record[0] == kRecordAllStopped) {
      s.left = true;
      s.leftAt = int32_t(s.ticksReceived);
    }
    return;
  }
  switch (record[0]) {
    case kRecordTick:
      TakeTick(s, record, source, relayed);
      return;
    case kRecordStop:
      s.stopped = true;
      break;
    case kRecordAllStopped:
      break;
    case kRecordDeparture:
      // A departure speaks only of its own stream; one relayed from the
      // machine that gave the stream up ends it here at the same place.
      if (int32_t(LoadLE32(record + 2)) != s.peerId || &s == own_ || s.departureRecorded) return;
      s.gone = true;
      s.departureRecorded = true;
      if (s.leaveTime < 0) s.leaveTime = TimeOf(record);
      break;
    case kRecordRaceEvent: {
      // Peers post race events only: never flow, menu or network messages,
      // nor the events each machine keeps to itself.
      const int32_t id = LoadLE16(record + 7);
      if (id < kFirstRaceEvent || id > kLastRaceEvent || StaysLocal(id)) return;
      break;
    }
    default:
      return;
  }
  Store(s, record);
}

void PeerMessageDispatcher::TakeTick(PeerStream& s, const unsigned char* tick, int32_t source, bool relayed) {
  if (!s.history.OpenTurn()) {
    CutOff(s, "a peer ran 64 turns ahead");
    return;
  }
  ++s.ticksReceived;
  if (relayed || &s == own_ || source != s.peerId) return;
  // Slots without a machine carry nothing worth reading.
  for (int i = 0; i < StreamCount(); ++i) {
    ExtendSequence(s.acknowledged[i], tick[2 + i]);
    s.unreachable[i] = (tick[14 + i / 8] >> (i % 8)) & 1;
  }
}

void PeerMessageDispatcher::Store(PeerStream& s, const unsigned char* record) {
  if (!s.history.Append(record)) CutOff(s, "a peer's turn outgrew its room");
}

// The streams that hold the next turn back: peers still waited for that
// have not completed it. False when there is none (then nothing but this
// machine's own stream can be at fault).
bool PeerMessageDispatcher::CutOffLaggards() {
  bool any = false;
  for (auto& stream : streams_) {
    PeerStream& p = *stream;
    if (&p == own_ || !p.Live() || p.gone || p.ticksReceived > uint32_t(delivered_)) continue;
    any = true;
    CutOff(p, "its race clock fell behind the turns");
  }
  return any;
}

// A stream this machine cannot hold: another machine's peer is cut off
// alone and then given up like any unreachable peer; this machine's own
// means it cannot go on and leaves the group.
void PeerMessageDispatcher::CutOff(PeerStream& s, const char* why) {
  if (&s == own_) {
    std::fprintf(stderr, "Velvane 2: this machine's race events: %s; leaving the group\n", why);
    s.history.EmptyOpenSlot();
    link_.LeaveGroup(why);
  } else if (Connected(s)) {
    std::fprintf(stderr, "Velvane 2: peer %d cut off: %s\n", int(s.peerId), why);
    link_.Drop(s.peerId);
  }
}

}  // namespace vv::net
