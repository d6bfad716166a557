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

NatNegotiationService::NatNegotiationService(LobbyStore& store, Send send, Clock clock)
    : store_(store), send_(std::move(send)), clock_(std::move(clock)) {}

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
  // Only a cookie this lobby handed out reaches the store.
  const bool announce = Vouched(init.cookie) && Store(init.cookie);
  // A repeated INIT (its CONNECT was lost) is answered again.
  party.answered = false;
  Answer(init.cookie);
  // The partner may wait on another process.
  if (announce) store_.AnnounceNatParty(init.cookie);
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
  LobbyStore::NatParty row;
  if (!Vouched(cookie) || store_.FindNatParty(cookie, index, &row) != 1) return false;
  *seen = {row.seenAddress, row.seenPort};
  return true;
}

bool NatNegotiationService::Store(uint32_t cookie) {
  bool stored = false;
  for (auto it = parties_.lower_bound({cookie, 0, std::numeric_limits<int>::min()});
       it != parties_.end() && std::get<0>(it->first) == cookie; ++it) {
    Party& party = it->second;
    if (party.stored) continue;
    const LobbyStore::NatParty row{cookie,
                                   std::get<1>(it->first),
                                   party.from.address,
                                   party.from.port,
                                   party.privateAddress.address,
                                   party.privateAddress.port,
                                   UnixSeconds()};
    party.stored = store_.PutNatParty(row);
    stored = stored || party.stored;
  }
  return stored;
}

void NatNegotiationService::Answer(uint32_t cookie) {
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
  Store(cookie);
  Answer(cookie);
  store_.AnnounceNatParty(cookie);
}

void NatNegotiationService::Wake() {
  for (uint32_t cookie : store_.TakeNatAnnouncements()) {
    // Another process vouched the cookie or stored a party of it.
    Remember(cookie);
    const bool stored = Store(cookie);
    Answer(cookie);
    if (stored) store_.AnnounceNatParty(cookie);
  }
}

void NatNegotiationService::Expire() {
  const int64_t now = Now();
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
  if (lastForgetMs_ != 0 && now - lastForgetMs_ < 60000) return;
  lastForgetMs_ = now;
  store_.ForgetNatPartiesBefore(UnixSeconds() - kRowLifeSeconds);
}

}  // namespace vv::lobby
