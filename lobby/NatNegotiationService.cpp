#include "NatNegotiationService.h"

#include <algorithm>
#include <chrono>

#include "platform/matchmaking/NatNegotiationWire.h"

namespace vv::lobby {

namespace p = platform;

NatNegotiationService::NatNegotiationService(LobbyStore& store, Send send, Clock clock)
    : store_(store), send_(std::move(send)), clock_(std::move(clock)) {}

int64_t NatNegotiationService::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NatNegotiationService::Receive(int server, const unsigned char* bytes, size_t length, const p::Ipv4Endpoint& from) {
  NatDatagram init;
  if (!ReadNatDatagram(bytes, length, &init) || init.kind != kNatInit || from.address == 0 || from.port == 0) return;
  const int64_t unixSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  LobbyStore::NatParty party{init.cookie,          init.index,          from.address, from.port,
                             init.address.address, init.address.port, unixSeconds};
  if (!store_.PutNatParty(party)) return;
  // One entry per party and socket: a repeated INIT only refreshes it.
  auto same = [&](const Party& w) { return w.cookie == init.cookie && w.index == init.index && w.server == server; };
  auto it = std::find_if(waiting_.begin(), waiting_.end(), same);
  if (it != waiting_.end()) {
    it->from = from;
    it->sinceMs = Now();
  } else {
    if (waiting_.size() >= kMaxWaiting) waiting_.erase(waiting_.begin());
    waiting_.push_back({init.cookie, init.index, server, from, Now()});
  }
  LobbyStore::NatParty partner;
  if (store_.FindNatParty(init.cookie, uint8_t(init.index ^ 1), &partner) != 1) return;
  Answer(init.cookie);
  // The partner may wait on another process.
  store_.AnnounceNatParty(init.cookie);
}

void NatNegotiationService::Answer(uint32_t cookie) {
  size_t kept = 0;
  for (size_t i = 0; i < waiting_.size(); ++i) {
    const Party w = waiting_[i];
    LobbyStore::NatParty partner;
    if (w.cookie == cookie && store_.FindNatParty(cookie, uint8_t(w.index ^ 1), &partner) == 1) {
      NatDatagram connect;
      connect.kind = kNatConnect;
      connect.cookie = cookie;
      connect.index = w.index;
      connect.address = {partner.seenAddress, partner.seenPort};
      send_(w.server, w.from, WriteNatDatagram(connect));
      continue;
    }
    waiting_[kept++] = w;
  }
  waiting_.resize(kept);
}

void NatNegotiationService::Wake() {
  for (uint32_t cookie : store_.TakeNatAnnouncements()) Answer(cookie);
}

void NatNegotiationService::Expire() {
  const int64_t now = Now();
  std::erase_if(waiting_, [now](const Party& w) { return now - w.sinceMs > kWaitMs; });
  if (lastForgetMs_ != 0 && now - lastForgetMs_ < 60000) return;
  lastForgetMs_ = now;
  const int64_t unixSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  store_.ForgetNatPartiesBefore(unixSeconds - kRowLifeSeconds);
}

}  // namespace vv::lobby
