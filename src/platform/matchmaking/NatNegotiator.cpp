/*
 * Runs NAT negotiations as a list of small state machines: Start sends the first INIT and adds an
 * entry, Parse moves it on when datagrams arrive, and Work resends and times out. An entry waits
 * for CONNECT until `connected` is set, then pings its partner. There is no thread or timer here,
 * so Work must be called regularly, and both Work and Parse may run a completion callback.
 */
#include "platform/matchmaking/NatNegotiator.h"

#include <chrono>

#include "platform/matchmaking/NatNegotiationWire.h"

namespace vv::platform {

NatNegotiator::NatNegotiator(Send send, Clock clock) : send_(std::move(send)), clock_(std::move(clock)) {}

int64_t NatNegotiator::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NatNegotiator::SetServers(const Ipv4Endpoint& first, const Ipv4Endpoint& second) {
  servers_[0] = first;
  servers_[1] = second;
}

int NatNegotiator::Start(int socket, uint32_t cookie, int index, Completion done, const Ipv4Endpoint& privateAddress) {
  if (index < 0 || index > 1 || socket == kNoSocket || running_.size() >= kMaxNegotiations) return -1;
  if (servers_[0].address == 0 && servers_[1].address == 0) return -1;
  // One cookie may run twice here, once for each index, so both ends of a negotiation can live in
  // one client.
  for (const Negotiation& n : running_)
    if (n.cookie == cookie && n.index == index) return -1;
  Negotiation n;
  n.socket = socket;
  n.cookie = cookie;
  n.index = uint8_t(index);
  n.privateAddress = privateAddress;
  if (n.privateAddress.address == 0) LocalEndpoint(socket, &n.privateAddress);
  n.done = std::move(done);
  n.startMs = Now();
  n.nextInitMs = n.startMs + kInitResendMs;
  // The first INIT leaves at once, so Work's first resend is due kInitResendMs later.
  SendInit(n);
  running_.push_back(std::move(n));
  return 0;
}

void NatNegotiator::SendInit(const Negotiation& n) {
  lobby::NatDatagram init;
  init.kind = lobby::kNatInit;
  init.cookie = n.cookie;
  init.index = n.index;
  init.address = n.privateAddress;
  const auto bytes = lobby::WriteNatDatagram(init);
  for (const Ipv4Endpoint& server : servers_)
    if (server.address != 0) send_(n.socket, bytes, server);
}

void NatNegotiator::Ping(Negotiation& n, int64_t now) {
  lobby::NatDatagram ping;
  ping.kind = lobby::kNatPing;
  ping.cookie = n.cookie;
  ping.index = n.index;
  send_(n.socket, lobby::WriteNatDatagram(ping), n.partner);
  ++n.pingsSent;
  n.nextPingMs = now + kPingMs;
}

void NatNegotiator::Finish(size_t at, int result, const Ipv4Endpoint& remote) {
  // The callback is moved out before the erase destroys the entry; references into running_ are
  // stale from here on.
  Completion done = std::move(running_[at].done);
  running_.erase(running_.begin() + long(at));
  if (done) done(result, remote);
}

void NatNegotiator::Work() {
  const int64_t now = Now();
  for (size_t i = 0; i < running_.size();) {
    Negotiation& n = running_[i];
    if (!n.connected) {
      if (now - n.startMs >= kPartnerWaitMs) {
        // The erase puts the next entry at i, so the index does not advance after Finish.
        Finish(i, kNoPartner, {});
        continue;
      }
      if (now >= n.nextInitMs) {
        SendInit(n);
        n.nextInitMs = now + kInitResendMs;
      }
    } else if (now >= n.nextPingMs) {
      // The last ping has had its 250 ms to be answered.
      if (n.pingsSent >= kPings) {
        // With CONNECT at 0 ms, the pings leave at 0, 250 and so on to 2250, and the tenth
        // unanswered one ends it at 2500 if Work runs on time.
        Finish(i, kNoPing, {});
        continue;
      }
      Ping(n, now);
    }
    ++i;
  }
}

void NatNegotiator::Cancel(uint32_t cookie) {
  std::erase_if(running_, [cookie](const Negotiation& n) { return n.cookie == cookie; });
}

void NatNegotiator::Parse(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from) {
  lobby::NatDatagram d;
  if (!lobby::ReadNatDatagram(bytes, length, &d)) return;
  for (size_t i = 0; i < running_.size(); ++i) {
    Negotiation& n = running_[i];
    if (n.cookie != d.cookie) continue;
    if (d.kind == lobby::kNatConnect) {
      // Only a server this negotiation wrote to tells it where the partner
      // is, once, and never an empty address.
      if (d.index != n.index || n.connected || !(from == servers_[0] || from == servers_[1]) ||
          d.address.address == 0 || d.address.port == 0)
        continue;
      n.connected = true;
      n.partner = d.address;
      Ping(n, Now());
      return;
    }
    // Pings and their answers come from the partner: the other index.
    if (d.index == n.index) continue;
    // A ping is answered before the entry goes, since the partner may not have heard from this
    // side yet and may need the answer to end its own negotiation.
    if (d.kind == lobby::kNatPing) {
      lobby::NatDatagram answer;
      answer.kind = lobby::kNatPingAnswer;
      answer.cookie = n.cookie;
      answer.index = n.index;
      send_(n.socket, lobby::WriteNatDatagram(answer), from);
    }
    if (d.kind == lobby::kNatPing || d.kind == lobby::kNatPingAnswer) {
      Finish(i, kNegotiated, from);
      return;
    }
  }
}

}  // namespace vv::platform
