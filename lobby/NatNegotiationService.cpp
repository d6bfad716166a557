#include "NatNegotiationService.h"

#include <chrono>
#include <limits>

#include "platform/matchmaking/NatNegotiationWire.h"

namespace vv::lobby {

namespace p = platform;

namespace {

int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

namespace {
// The service's store work goes to one lane, in the order it came.
constexpr uint64_t kNatLane = 0;
}  // namespace

NatNegotiationService::NatNegotiationService(LobbyStore& store, Send send, Clock clock, StoreWorker* worker)
    : store_(store),
      send_(std::move(send)),
      clock_(std::move(clock)),
      ownWorker_(worker ? nullptr : std::make_unique<StoreWorker>(store)),
      worker_(worker ? *worker : *ownWorker_) {}

int64_t NatNegotiationService::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

size_t NatNegotiationService::Waiting() const {
  size_t n = 0;
  for (const auto& [key, party] : parties_) n += !party.answered;
  return n;
}

void NatNegotiationService::Receive(int server, const unsigned char* bytes, size_t length, const p::Ipv4Endpoint& from) {
  NatDatagram init;
  if (!ReadNatDatagram(bytes, length, &init) || init.kind != kNatInit || from.address == 0 || from.port == 0) return;
  const Key key{init.cookie, init.index, server};
  auto it = parties_.find(key);
  if (it == parties_.end()) {
    // A new party: one address gets only so many places, and a full table
    // makes room by its oldest.
    if (perAddress_[from.address] >= kMaxWaitingPerAddress) return;
    if (parties_.size() >= kMaxWaiting) {
      auto oldest = parties_.begin();
      for (auto o = parties_.begin(); o != parties_.end(); ++o)
        if (o->second.sinceMs < oldest->second.sinceMs) oldest = o;
      Drop(oldest);
    }
    it = parties_.emplace(key, Party{}).first;
    ++perAddress_[from.address];
  } else if (it->second.from.address != from.address) {
    --perAddress_[it->second.from.address];
    ++perAddress_[from.address];
  }
  Party& party = it->second;
  // A party that moved is stored again.
  if (party.from != from || party.privateAddress != init.address) party.stored = false;
  party.from = from;
  party.privateAddress = init.address;
  party.sinceMs = Now();
  // A repeated INIT (its CONNECT was lost) is answered again.
  party.answered = false;
  // Only a cookie this lobby handed out reaches the store (and the
  // partner may wait on another process, which is told).
  const bool vouched = Vouched(init.cookie);
  if (vouched) Store(init.cookie, false);
  Answer(init.cookie);
  // Still no partner: a process that holds it may have missed what was
  // announced of the cookie (its connection to the store was down).
  if (vouched && !party.answered) {
    const int64_t now = Now();
    if (party.announced && now - party.announcedMs >= kReannounceMs) Store(init.cookie, true);
    if (!party.announced || now - party.announcedMs >= kReannounceMs) party.announcedMs = now;
    party.announced = true;
  }
}

void NatNegotiationService::Drop(std::map<Key, Party>::iterator it) {
  if (auto a = perAddress_.find(it->second.from.address); a != perAddress_.end() && --a->second == 0)
    perAddress_.erase(a);
  parties_.erase(it);
}

bool NatNegotiationService::Partner(uint32_t cookie, uint8_t index, p::Ipv4Endpoint* seen) {
  const Party* newest = nullptr;
  for (auto it = parties_.lower_bound({cookie, index, std::numeric_limits<int>::min()});
       it != parties_.end() && std::get<0>(it->first) == cookie && std::get<1>(it->first) == index; ++it)
    if (!newest || it->second.sinceMs > newest->sinceMs) newest = &it->second;
  if (newest) {
    *seen = newest->from;
    return true;
  }
  if (!Vouched(cookie)) return false;
  auto found = [&] {
    auto it = found_.find({cookie, index});
    if (it != found_.end()) *seen = it->second.seen;
    return it != found_.end();
  };
  if (found()) return true;
  LookUp(cookie, index);
  // A worker without lanes looked it up at once.
  return found();
}

void NatNegotiationService::LookUp(uint32_t cookie, uint8_t index) {
  if (!lookingUp_.insert({cookie, index}).second) return;
  auto row = std::make_shared<LobbyStore::NatParty>();
  auto found = std::make_shared<int>(-1);
  worker_.Submit(
      kNatLane, [cookie, index, row, found](LobbyStore& store) { *found = store.FindNatParty(cookie, index, row.get()); },
      [this, cookie, index, row, found] {
        lookingUp_.erase({cookie, index});
        if (*found != 1) return;
        if (found_.size() >= kMaxWaiting) found_.clear();
        found_[{cookie, index}] = {{row->seenAddress, row->seenPort}, Now()};
        // Run at once (no worker lanes), Answer is under way and sends.
        if (!answering_) Answer(cookie);
      });
}

void NatNegotiationService::Store(uint32_t cookie, bool announce, int64_t failedSinceMs) {
  auto rows = std::make_shared<std::vector<LobbyStore::NatParty>>();
  for (auto it = parties_.lower_bound({cookie, 0, std::numeric_limits<int>::min()});
       it != parties_.end() && std::get<0>(it->first) == cookie; ++it) {
    Party& party = it->second;
    if (party.stored) continue;
    rows->push_back({cookie, std::get<1>(it->first), party.from.address, party.from.port,
                     party.privateAddress.address, party.privateAddress.port, UnixSeconds()});
    // Taken for stored now; a failed write makes it go again.
    party.stored = true;
  }
  if (rows->empty() && !announce) return;
  auto failed = std::make_shared<std::vector<LobbyStore::NatParty>>();
  auto unannounced = std::make_shared<bool>(false);
  worker_.Submit(
      kNatLane,
      [rows, failed, unannounced, announce, cookie](LobbyStore& store) {
        for (const LobbyStore::NatParty& row : *rows)
          if (!store.PutNatParty(row)) failed->push_back(row);
        if (announce || failed->size() < rows->size()) *unannounced = !store.AnnounceNatParty(cookie);
      },
      [this, failed, unannounced, cookie, failedSinceMs] {
        // Kept, and sent again once the store's connection is back: no
        // other process would hear of the cookie otherwise.
        if (*unannounced && unannounced_.size() < kMaxVouched)
          unannounced_.emplace(cookie, failedSinceMs >= 0 ? failedSinceMs : Now());
        for (const LobbyStore::NatParty& row : *failed)
          for (auto& [key, party] : parties_)
            if (std::get<0>(key) == row.cookie && std::get<1>(key) == row.index && party.from.address == row.seenAddress &&
                party.from.port == row.seenPort)
              party.stored = false;
      });
}

void NatNegotiationService::Answer(uint32_t cookie) {
  const bool outer = !answering_;
  answering_ = true;
  for (auto it = parties_.lower_bound({cookie, 0, std::numeric_limits<int>::min()});
       it != parties_.end() && std::get<0>(it->first) == cookie; ++it) {
    Party& party = it->second;
    const uint8_t index = std::get<1>(it->first);
    NatDatagram connect;
    if (party.answered || !Partner(cookie, uint8_t(index ^ 1), &connect.address)) continue;
    connect.kind = kNatConnect;
    connect.cookie = cookie;
    connect.index = index;
    send_(std::get<2>(it->first), party.from, WriteNatDatagram(connect));
    party.answered = true;
  }
  if (outer) answering_ = false;
}

void NatNegotiationService::Remember(uint32_t cookie) {
  const int64_t now = Now();
  if (vouched_.size() >= kMaxVouched && !vouched_.count(cookie)) {
    // Full: the oldest goes (entries refreshed since are skipped).
    while (!vouchedOrder_.empty()) {
      const auto [old, since] = vouchedOrder_.front();
      vouchedOrder_.pop_front();
      if (auto it = vouched_.find(old); it != vouched_.end() && it->second == since) {
        vouched_.erase(it);
        break;
      }
    }
  }
  vouched_[cookie] = now;
  vouchedOrder_.push_back({cookie, now});
}

void NatNegotiationService::Vouch(uint32_t cookie) {
  Remember(cookie);
  // Parties that came before the browser's word are proved now.
  Store(cookie, true);
  Answer(cookie);
}

void NatNegotiationService::Wake() {
  for (uint32_t cookie : store_.TakeNatAnnouncements()) {
    // Another process vouched the cookie or stored a party of it: what
    // the store knew of it before is looked up again.
    Remember(cookie);
    found_.erase({cookie, 0});
    found_.erase({cookie, 1});
    Store(cookie, false);
    Answer(cookie);
  }
}

void NatNegotiationService::RetryAnnouncements(int64_t now) {
  if (unannounced_.empty() || (now - lastRetryMs_ < kAnnounceRetryMs && now >= lastRetryMs_)) return;
  lastRetryMs_ = now;
  // Each goes again once per try; a failure brings it back.
  std::map<uint32_t, int64_t> due;
  due.swap(unannounced_);
  for (const auto& [cookie, since] : due)
    if (now - since <= kVouchedMs) Store(cookie, true, since);
}

void NatNegotiationService::Expire() {
  const int64_t now = Now();
  RetryAnnouncements(now);
  for (auto it = parties_.begin(); it != parties_.end();) {
    auto next = std::next(it);
    if (now - it->second.sinceMs > kWaitMs) Drop(it);
    it = next;
  }
  while (!vouchedOrder_.empty() && now - vouchedOrder_.front().second > kVouchedMs) {
    const auto [old, since] = vouchedOrder_.front();
    vouchedOrder_.pop_front();
    if (auto it = vouched_.find(old); it != vouched_.end() && it->second == since) vouched_.erase(it);
  }
  for (auto it = found_.begin(); it != found_.end();)
    it = now - it->second.sinceMs > kWaitMs ? found_.erase(it) : std::next(it);
  if (lastForgetMs_ != 0 && now - lastForgetMs_ < 60000) return;
  lastForgetMs_ = now;
  worker_.Submit(
      kNatLane, [before = UnixSeconds() - kRowLifeSeconds](LobbyStore& store) { store.ForgetNatPartiesBefore(before); },
      [] {});
}

}  // namespace vv::lobby
