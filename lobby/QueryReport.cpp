#include "QueryReport.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

namespace vv::lobby {

namespace p = platform;

std::string ToHex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

bool FromHex(const std::string& text, std::vector<unsigned char>* out) {
  if (text.size() % 2) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  out->resize(text.size() / 2);
  for (size_t i = 0; i < out->size(); ++i) {
    const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*out)[i] = uint8_t(hi * 16 + lo);
  }
  return true;
}

bool DecodeValues(const std::string& hex, ReportedValues* out) {
  std::vector<unsigned char> bytes;
  if (!FromHex(hex, &bytes)) return false;
  WireReader r(bytes.data(), bytes.size());
  return ReadReportedValues(r, out) && r.Left() == 0;
}

namespace {

template <size_t N>
std::string Hex(const std::array<unsigned char, N>& a) {
  return ToHex(a.data(), a.size());
}

template <size_t N>
bool ReadHexArray(const std::string& text, std::array<unsigned char, N>* out) {
  std::vector<unsigned char> bytes;
  if (!FromHex(text, &bytes) || bytes.size() != N) return false;
  std::memcpy(out->data(), bytes.data(), N);
  return true;
}

Challenge NewChallenge() {
  Challenge c;
  p::SystemRandomBytes(c.data(), c.size());
  return c;
}

}  // namespace

namespace {
// All of this service's store work goes to one lane, in the order it came:
// a stop's removal after the batch that wrote the row.
constexpr uint64_t kListingLane = 0;
}  // namespace

QueryReportService::QueryReportService(LobbyStore& store, std::string holder, int64_t listingTimeoutMs, Clock clock,
                                       StoreWorker* worker)
    : store_(store),
      holder_(std::move(holder)),
      timeoutMs_(listingTimeoutMs),
      clock_(std::move(clock)),
      ownWorker_(worker ? nullptr : std::make_unique<StoreWorker>(store)),
      worker_(worker ? *worker : *ownWorker_) {}

int64_t QueryReportService::Now() const {
  if (clock_) return clock_();
  // Wall-clock time: several processes, perhaps on several machines, judge
  // one row's age.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

LobbyStore::ListingKey QueryReportService::KeyOf(const p::Ipv4Endpoint& from, uint32_t instance) const {
  return {p::NetToHost32(from.address), p::NetToHost16(from.port), instance};
}

const std::string& QueryReportService::GameKey(const std::string& game) {
  // Games and their keys do not change while a server runs; an unknown
  // name is asked again next time (it costs a query, not a row).
  auto it = gameKeys_.find(game);
  if (it != gameKeys_.end()) return it->second;
  static const std::string kNone;
  const int64_t now = Now();
  if (auto unknown = unknownGames_.find(game);
      unknown != unknownGames_.end() && now - unknown->second < kUnknownGameMs && now >= unknown->second)
    return kNone;
  std::string key = store_.GameKey(game);
  if (key.empty()) {
    if (unknownGames_.size() >= kMaxUnknownGames) unknownGames_.clear();
    unknownGames_[game] = now;
    return kNone;
  }
  return gameKeys_.emplace(game, std::move(key)).first->second;
}

void QueryReportService::OnDatagram(const unsigned char* bytes, size_t length, const p::Ipv4Endpoint& from,
                                    std::vector<Outgoing>* out) {
  if (length > kMaxDatagram) return;
  switch (ServiceKind(bytes, length)) {
    case kQrHeartbeat:
      OnHeartbeat(bytes, length, from, out);
      break;
    case kQrAnswer: {
      AnswerDatagram a;
      if (ReadAnswer(bytes, length, &a)) OnAnswer(a, from, out);
      break;
    }
    case kQrStop: {
      StopDatagram s;
      if (ReadStop(bytes, length, &s)) OnStop(s, from);
      break;
    }
    default:
      break;
  }
}

void QueryReportService::OnHeartbeat(const unsigned char* bytes, size_t length, const p::Ipv4Endpoint& from,
                                     std::vector<Outgoing>* out) {
  Heartbeat h;
  if (!ReadHeartbeat(bytes, length, &h)) return;
  if (GameKey(h.game).empty()) {
    out->push_back({WriteAddError({h.instance, kAddErrorUnknownGame, "unknown game"}), from});
    return;
  }
  const LobbyStore::ListingKey key = KeyOf(from, h.instance);
  const Key k = KeyTuple(key);
  // Nothing of a listing changes here: the values wait for the answer.
  // A source's first heartbeat waits in memory until it answers.
  LobbyStore::Listing* l = nullptr;
  if (auto it = proved_.find(k); it != proved_.end()) {
    l = &it->second.listing;
  } else if (auto waiting = unproved_.find(k); waiting != unproved_.end()) {
    l = &waiting->second;
  } else {
    LobbyStore::Listing fresh;
    fresh.key = key;
    fresh.game = h.game;
    fresh.lastSeenMs = Now();
    AddUnproved(fresh);
    l = &unproved_[k];
  }
  if (l->game != h.game) return;
  l->seq = h.seq;
  const Challenge challenge = NewChallenge();
  l->challenge = Hex(challenge);
  WireWriter values;
  WriteReportedValues(values, h.values);
  l->pending = ToHex(values.Bytes().data(), values.Bytes().size());
  l->pendingDigest = Hex(HeartbeatDigest(bytes, length));
  out->push_back({WriteChallenge({h.instance, h.seq, challenge, {from.address, from.port}}), from});
}

void QueryReportService::AddUnproved(const LobbyStore::Listing& l) {
  const Key k = KeyTuple(l.key);
  // The oldest waiting entry of a range of keys, when it holds `most`.
  auto dropOldest = [this](Key from, auto same, size_t most) {
    size_t n = 0;
    auto oldest = unproved_.end();
    for (auto it = unproved_.lower_bound(from); it != unproved_.end() && same(it->first); ++it, ++n)
      if (oldest == unproved_.end() || it->second.lastSeenMs < oldest->second.lastSeenMs) oldest = it;
    if (n >= most) DropUnproved(oldest->first);
  };
  // One socket's made-up instances push out only its own oldest, and one
  // address's sockets only their own: a host beside a flood keeps its place.
  dropOldest({l.key.address, l.key.port, 0},
             [&](const Key& o) { return std::get<0>(o) == l.key.address && std::get<1>(o) == l.key.port; },
             kMaxUnprovedPerSource);
  if (unprovedPerAddress_[l.key.address] >= kMaxUnprovedPerAddress)
    dropOldest({l.key.address, 0, 0}, [&](const Key& o) { return std::get<0>(o) == l.key.address; },
               kMaxUnprovedPerAddress);
  // Full from many addresses: the oldest go.
  while (unproved_.size() >= kMaxUnproved && !unprovedOrder_.empty()) {
    const auto [old, since] = unprovedOrder_.front();
    unprovedOrder_.pop_front();
    if (auto it = unproved_.find(old); it != unproved_.end() && it->second.lastSeenMs == since) DropUnproved(old);
  }
  unproved_[k] = l;
  ++unprovedPerAddress_[l.key.address];
  unprovedOrder_.push_back({k, l.lastSeenMs});
}

void QueryReportService::DropUnproved(Key k) {
  if (unproved_.erase(k) == 0) return;
  auto it = unprovedPerAddress_.find(std::get<0>(k));
  if (it != unprovedPerAddress_.end() && --it->second == 0) unprovedPerAddress_.erase(it);
}

void QueryReportService::OnAnswer(const AnswerDatagram& a, const p::Ipv4Endpoint& from, std::vector<Outgoing>* out) {
  const Key k = KeyTuple(KeyOf(from, a.instance));
  auto held = proved_.find(k);
  auto waiting = unproved_.find(k);
  LobbyStore::Listing* l = held != proved_.end() ? &held->second.listing
                           : waiting != unproved_.end() ? &waiting->second
                                                         : nullptr;
  Challenge challenge;
  if (!l || l->seq != a.seq || !ReadHexArray(l->challenge, &challenge)) return;
  const std::string& gameKey = GameKey(l->game);
  if (gameKey.empty()) return;
  if (!SameMac(AnswerMac(gameKey, challenge, a.instance, a.seq, a.digest), a.mac)) {
    // Only the host at this address saw the challenge: a wrong answer is
    // its wrong key. A listed game keeps its listing (a forged heartbeat
    // may have asked this challenge); a new one is refused.
    if (!l->listed) {
      DropUnproved(k);
      out->push_back({WriteAddError({a.instance, kAddErrorWrongKey, "the report's key is wrong"}), from});
    }
    return;
  }
  Mac pendingDigest;
  // The answer is for another heartbeat than the one waiting: a forged
  // heartbeat's values never make it in.
  if (!ReadHexArray(l->pendingDigest, &pendingDigest) || !SameMac(pendingDigest, a.digest)) return;
  ReportedValues values;
  if (!DecodeValues(l->pending, &values)) return;
  if (held == proved_.end()) {
    // Proved: from now on a listing of this process.
    Held fresh;
    fresh.listing = std::move(waiting->second);
    DropUnproved(k);
    held = proved_.emplace(k, std::move(fresh)).first;
    l = &held->second.listing;
  }
  Held& h = held->second;
  if (!l->listed || l->values != l->pending) ++generation_;
  if (!l->listed || l->values != l->pending || l->holder != holder_) {
    h.dirty = true;
    ++h.changes;
  }
  if (h.dirty) MarkDue(k, h);
  l->values = l->pending;
  h.values = std::move(values);
  Index(k, h);
  l->listed = true;
  l->proof = l->challenge;
  l->challenge.clear();
  l->lastSeenMs = Now();
  l->holder = holder_;
  out->push_back({WriteListed({a.instance, a.seq}), from});
}

void QueryReportService::OnStop(const StopDatagram& s, const p::Ipv4Endpoint& from) {
  const LobbyStore::ListingKey key = KeyOf(from, s.instance);
  auto it = proved_.find(KeyTuple(key));
  Challenge proof;
  if (it == proved_.end() || !ReadHexArray(it->second.listing.proof, &proof)) return;
  const std::string& gameKey = GameKey(it->second.listing.game);
  if (gameKey.empty() || !SameMac(StopMac(gameKey, proof, s.instance), s.mac)) return;
  Unindex(it->first, it->second);
  proved_.erase(it);
  ++generation_;
  // After any batch that still writes the row (one lane, in order).
  worker_.Submit(kListingLane, [key](LobbyStore& store) { store.RemoveListing(key); }, [] {});
}

void QueryReportService::MarkDue(const Key& k, Held& h) {
  if (h.due) return;
  h.due = true;
  due_.push_back(k);
}

void QueryReportService::Flush() {
  if (writing_ || due_.empty()) return;
  // A few hundred rows a time: thousands of ages fall due in one tick,
  // and one transaction of them all held the store for a quarter second;
  // the rest go with the next flush.
  const size_t take = std::min(due_.size(), kMaxWritesPerFlush);
  struct Written {
    Key key;
    uint64_t changes;
    int64_t seenMs;
  };
  auto rows = std::make_shared<std::vector<LobbyStore::Listing>>();
  auto written = std::make_shared<std::vector<Written>>();
  for (size_t i = 0; i < take; ++i) {
    auto it = proved_.find(due_[i]);
    if (it == proved_.end() || !it->second.due) continue;
    Held& h = it->second;
    h.due = false;
    h.writing = true;
    rows->push_back(h.listing);
    written->push_back({it->first, h.changes, h.listing.lastSeenMs});
  }
  due_.erase(due_.begin(), due_.begin() + long(take));
  if (rows->empty()) return;
  writing_ = true;
  auto ok = std::make_shared<bool>(false);
  worker_.Submit(
      kListingLane,
      [rows, ok](LobbyStore& store) {
        if (!store.BeginWrites()) return;
        bool good = true;
        for (const LobbyStore::Listing& l : *rows) good = good && store.SaveListing(l);
        *ok = store.EndWrites(good) && good;
      },
      [this, written, ok] {
        writing_ = false;
        for (const Written& w : *written) {
          auto it = proved_.find(w.key);
          if (it == proved_.end()) continue;
          Held& h = it->second;
          h.writing = false;
          if (!*ok) {
            // Kept for the next try.
            MarkDue(w.key, h);
            continue;
          }
          h.writtenSeenMs = w.seenMs;
          // Changed while it was written: its next write is due already.
          if (h.changes == w.changes) h.dirty = false;
        }
      });
}

void QueryReportService::TakeReady(std::vector<Outgoing>* out) {
  for (Outgoing& o : ready_) out->push_back(std::move(o));
  ready_.clear();
}

void QueryReportService::ForEachListed(const std::string& game, const ListedVisitor& visit) const {
  for (const auto& [k, h] : proved_)
    if (h.listing.game == game && !visit(h.listing.key, h.values)) return;
}

void QueryReportService::Index(const Key& k, Held& h) {
  Unindex(k, h);
  h.session = -1;
  const std::string* text = h.values.Find(kKeySessionId);
  int32_t session = 0;
  if (!text || std::from_chars(text->data(), text->data() + text->size(), session).ec != std::errc()) return;
  h.session = int64_t(uint32_t(session));
  bySession_.emplace(uint32_t(session), k);
}

void QueryReportService::Unindex(const Key& k, const Held& h) {
  if (h.session < 0) return;
  auto [from, to] = bySession_.equal_range(uint32_t(h.session));
  for (auto it = from; it != to; ++it)
    if (it->second == k) {
      bySession_.erase(it);
      return;
    }
}

bool QueryReportService::ListsSessionPlayer(const std::string& game, uint32_t session, int32_t profile) const {
  auto [from, to] = bySession_.equal_range(session);
  for (auto it = from; it != to; ++it) {
    auto held = proved_.find(it->second);
    if (held != proved_.end() && held->second.listing.game == game &&
        lobby::ListsSessionPlayer(held->second.values, session, profile))
      return true;
  }
  return false;
}

bool QueryReportService::FindListed(const std::string& game, uint32_t address, uint16_t port,
                                    LobbyStore::ListingKey* key, ReportedValues* values) const {
  const Held* newest = nullptr;
  for (auto it = proved_.lower_bound({address, port, 0});
       it != proved_.end() && std::get<0>(it->first) == address && std::get<1>(it->first) == port; ++it)
    if (it->second.listing.game == game && (!newest || it->second.listing.lastSeenMs > newest->listing.lastSeenMs))
      newest = &it->second;
  if (!newest) return false;
  *key = newest->listing.key;
  *values = newest->values;
  return true;
}

void QueryReportService::Tick(std::vector<Outgoing>* out) {
  const int64_t now = Now();
  // Gone quiet: dropped. Still heard: its age is written every third of
  // the time-out, so other processes keep listing it.
  const int64_t refreshMs = timeoutMs_ / 3;
  for (auto it = proved_.begin(); it != proved_.end();) {
    Held& h = it->second;
    if (h.listing.lastSeenMs < now - timeoutMs_) {
      Unindex(it->first, h);
      it = proved_.erase(it);
      ++generation_;
      continue;
    }
    if (h.listing.lastSeenMs - h.writtenSeenMs >= refreshMs && !h.writing) MarkDue(it->first, h);
    ++it;
  }
  while (!unprovedOrder_.empty() && unprovedOrder_.front().second < now - kUnprovedLifeMs) {
    const auto [old, since] = unprovedOrder_.front();
    unprovedOrder_.pop_front();
    if (auto it = unproved_.find(old); it != unproved_.end() && it->second.lastSeenMs == since) DropUnproved(old);
  }
  Flush();
  // Other processes' rows gone quiet, and the cookies waiting here: one
  // tick's reads under way at a time (the next tick takes what came).
  if (!ticking_) {
    ticking_ = true;
    auto cookies = std::make_shared<std::vector<LobbyStore::NatCookie>>();
    worker_.Submit(
        kListingLane,
        [cookies, holder = holder_, before = now - timeoutMs_](LobbyStore& store) {
          store.ExpireListings(before);
          if (!store.TakeNatCookies(holder, cookies.get())) cookies->clear();
        },
        [this, cookies] {
          ticking_ = false;
          for (const LobbyStore::NatCookie& c : *cookies)
            ready_.push_back({WriteNatCookie({c.key.instance, c.cookie}),
                              {p::HostToNet32(c.key.address), p::HostToNet16(c.key.port)}});
        });
  }
  TakeReady(out);
}

}  // namespace vv::lobby
