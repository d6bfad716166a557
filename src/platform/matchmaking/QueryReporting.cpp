/*
 * Keeps a hosted game listed with a master over datagrams. Start resets the session, Think decides
 * when a heartbeat is due, and OnDatagram takes the replies. The latest heartbeats are remembered
 * in recent_, so that a challenge can be matched to the digest of the one it names. When a listing
 * notice follows, that challenge becomes the proof Stop needs. Nothing is sent or accepted unless
 * the session is running.
 */
#include "platform/matchmaking/QueryReporting.h"

#include <cstdlib>
#include <cstring>

namespace vv::platform {

namespace l = lobby;

QueryReporting::QueryReporting(Send send, Clock clock) : send_(std::move(send)), clock_(std::move(clock)) {
  const char* hide = std::getenv("VELVANE_KIT_HIDE_PRIVATE_ADDRESS");
  hidePrivates_ = hide && std::strcmp(hide, "1") == 0;
}

int QueryReporting::Start(const Ipv4Endpoint& master, const std::string& gameName, const std::string& secretKey,
                          Callbacks callbacks) {
  if (master.address == 0 || master.port == 0) return kNoMaster;
  if (gameName.empty() || gameName.size() > l::kMaxGameName) return kBadGame;
  master_ = master;
  game_ = gameName;
  key_ = secretKey;
  callbacks_ = std::move(callbacks);
  running_ = true;
  // lastSentMs_ keeps its old value; clearing sentOnce_ is what makes the first Think send at
  // once.
  listed_ = changed_ = sentOnce_ = haveProof_ = seen_ = false;
  instance_ = SystemRandom32();
  seq_ = 0;
  for (Sent& s : recent_) s = {};
  return kStarted;
}

void QueryReporting::SendBytes(const std::vector<unsigned char>& bytes) {
  uint8_t address[kSockAddrSize];
  EndpointToSockAddr(master_, address);
  if (send_) send_(bytes.data(), int(bytes.size()), address);
}

QueryReporting::Sent* QueryReporting::FindSent(uint32_t seq) {
  for (Sent& s : recent_)
    if (s.seq == seq && seq != 0) return &s;
  return nullptr;
}

void QueryReporting::Think() {
  if (!running_) return;
  const int64_t now = clock_();
  const int64_t since = now - lastSentMs_;
  // A negative gap means the clock went back; without that test reporting would stall until it
  // caught up. A change 400 ms after a heartbeat waits until 1000 ms have passed.
  if (!sentOnce_ || since >= kHeartbeatMs || since < 0 || (changed_ && since >= kChangedGapMs)) SendHeartbeat(now);
}

void QueryReporting::SendHeartbeat(int64_t now) {
  l::Heartbeat h;
  h.instance = instance_;
  // After 0xFFFFFFFF the first increment gives 0, so the second makes it 1.
  h.seq = ++seq_ ? seq_ : ++seq_;  // 0 never names a heartbeat
  h.game = game_;
  if (!hidePrivates_) h.values.privates = privates_;
  std::vector<int> keys;
  if (callbacks_.keyList) callbacks_.keyList(&keys);
  // What does not fit a datagram (or the key limits) stays out; the game's
  // report is far below them.
  size_t bytes = 3 + 8 + 1 + game_.size() + 2 + h.values.privates.size() * 6;
  KeyBuffer buffer;
  for (int id : keys) {
    // Repeated ids are dropped here, so each key is reported once.
    if (!l::IsReportableKey(id) || h.values.keys.size() >= l::kMaxReportedKeys || h.values.Find(id)) continue;
    buffer.Clear();
    if (callbacks_.serverKey) callbacks_.serverKey(id, buffer);
    std::string value = buffer.Value().substr(0, l::kMaxKeyValue);
    // The first value that does not fit ends the report, even if a later one is shorter.
    if (bytes + 2 + value.size() > l::kMaxDatagram) break;
    bytes += 2 + value.size();
    h.values.keys.push_back({uint8_t(id), std::move(value)});
  }
  const std::vector<unsigned char> datagram = l::WriteHeartbeat(h);
  // Heartbeat 5 takes the slot of heartbeat 1, so a late challenge to 1 finds nothing and is
  // ignored.
  Sent& slot = recent_[h.seq % kRecentHeartbeats];
  slot = {h.seq, l::HeartbeatDigest(datagram.data(), datagram.size()), {}, false};
  SendBytes(datagram);
  sentOnce_ = true;
  changed_ = false;
  lastSentMs_ = now;
}

void QueryReporting::Stop() {
  // The master is told only if it listed the game, since the MAC is made with the challenge kept
  // from that listing.
  if (running_ && listed_ && haveProof_) SendBytes(l::WriteStop({instance_, l::StopMac(key_, proof_, instance_)}));
  running_ = false;
  listed_ = false;
}

void QueryReporting::OnDatagram(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from) {
  if (!running_ || !(from == master_)) return;
  switch (l::ServiceKind(bytes, length)) {
    case l::kQrChallenge: {
      l::ChallengeDatagram c;
      if (!l::ReadChallenge(bytes, length, &c) || c.instance != instance_) return;
      Sent* sent = FindSent(c.seq);
      if (!sent) return;
      // The game hears of its address the first time and when it changes, not at each challenge.
      if (!seen_ || !(seenAs_ == c.seenAs)) {
        seen_ = true;
        seenAs_ = c.seenAs;
        if (callbacks_.publicAddress) callbacks_.publicAddress(c.seenAs.address, NetToHost16(c.seenAs.port));
      }
      sent->challenge = c.challenge;
      sent->answered = true;
      SendBytes(l::WriteAnswer({instance_, c.seq, sent->digest, l::AnswerMac(key_, c.challenge, instance_, c.seq, sent->digest)}));
      break;
    }
    case l::kQrListed: {
      l::ListedDatagram d;
      if (!l::ReadListed(bytes, length, &d) || d.instance != instance_) return;
      const Sent* sent = FindSent(d.seq);
      // Only an answered heartbeat has a challenge that can serve as the proof.
      if (!sent || !sent->answered) return;
      listed_ = true;
      proof_ = sent->challenge;
      haveProof_ = true;
      break;
    }
    case l::kQrAddError: {
      l::AddErrorDatagram e;
      if (l::ReadAddError(bytes, length, &e) && e.instance == instance_ && callbacks_.addError)
        callbacks_.addError(e.code, e.message);
      break;
    }
    case l::kQrNatCookie: {
      l::NatCookieDatagram n;
      if (l::ReadNatCookie(bytes, length, &n) && n.instance == instance_ && callbacks_.natRequest)
        callbacks_.natRequest(n.cookie);
      break;
    }
    default:
      break;
  }
}

}  // namespace vv::platform
