#include "QueryReport.h"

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
  for (size_t i = 0; i < c.size(); i += 4) {
    const uint32_t r = p::SystemRandom32();
    std::memcpy(c.data() + i, &r, 4);
  }
  return c;
}

}  // namespace

QueryReportService::QueryReportService(LobbyStore& store, std::string holder, int64_t listingTimeoutMs, Clock clock)
    : store_(store), holder_(std::move(holder)), timeoutMs_(listingTimeoutMs), clock_(std::move(clock)) {}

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
  std::string key = store_.GameKey(game);
  if (key.empty()) return kNone;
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
  LobbyStore::Listing l;
  bool found = false;
  if (!store_.LoadListing(key, &l, &found)) return;
  if (!found) {
    l = {};
    l.key = key;
    // A first heartbeat's row ages like a listing, so unanswered ones go.
    l.lastSeenMs = Now();
  }
  // Nothing of a listing changes here: the values wait for the answer.
  if (found && l.game != h.game) return;
  l.game = h.game;
  l.seq = h.seq;
  const Challenge challenge = NewChallenge();
  l.challenge = Hex(challenge);
  WireWriter values;
  WriteReportedValues(values, h.values);
  l.pending = ToHex(values.Bytes().data(), values.Bytes().size());
  l.pendingDigest = Hex(HeartbeatDigest(bytes, length));
  l.holder = holder_;
  if (!store_.SaveListing(l)) return;
  out->push_back({WriteChallenge({h.instance, h.seq, challenge, {from.address, from.port}}), from});
}

void QueryReportService::OnAnswer(const AnswerDatagram& a, const p::Ipv4Endpoint& from, std::vector<Outgoing>* out) {
  LobbyStore::Listing l;
  bool found = false;
  Challenge challenge;
  if (!store_.LoadListing(KeyOf(from, a.instance), &l, &found) || !found || l.seq != a.seq ||
      !ReadHexArray(l.challenge, &challenge))
    return;
  const std::string& gameKey = GameKey(l.game);
  if (gameKey.empty()) return;
  if (!SameMac(AnswerMac(gameKey, challenge, a.instance, a.seq, a.digest), a.mac)) {
    // Only the host at this address saw the challenge: a wrong answer is
    // its wrong key. A listed game keeps its listing (a forged heartbeat
    // may have asked this challenge); a new one is refused.
    if (!l.listed) {
      store_.RemoveListing(l.key);
      out->push_back({WriteAddError({a.instance, kAddErrorWrongKey, "the report's key is wrong"}), from});
    }
    return;
  }
  Mac pendingDigest;
  // The answer is for another heartbeat than the one waiting: a forged
  // heartbeat's values never make it in.
  if (!ReadHexArray(l.pendingDigest, &pendingDigest) || !SameMac(pendingDigest, a.digest)) return;
  l.values = l.pending;
  l.listed = true;
  l.proof = l.challenge;
  l.challenge.clear();
  l.lastSeenMs = Now();
  l.holder = holder_;
  if (!store_.SaveListing(l)) return;
  out->push_back({WriteListed({a.instance, a.seq}), from});
}

void QueryReportService::OnStop(const StopDatagram& s, const p::Ipv4Endpoint& from) {
  LobbyStore::Listing l;
  bool found = false;
  Challenge proof;
  if (!store_.LoadListing(KeyOf(from, s.instance), &l, &found) || !found || !ReadHexArray(l.proof, &proof)) return;
  const std::string& gameKey = GameKey(l.game);
  if (!gameKey.empty() && SameMac(StopMac(gameKey, proof, s.instance), s.mac)) store_.RemoveListing(l.key);
}

void QueryReportService::Tick(std::vector<Outgoing>* out) {
  store_.ExpireListings(Now() - timeoutMs_);
  std::vector<LobbyStore::NatCookie> cookies;
  if (!store_.TakeNatCookies(holder_, &cookies)) return;
  for (const LobbyStore::NatCookie& c : cookies)
    out->push_back({WriteNatCookie({c.key.instance, c.cookie}),
                    {p::HostToNet32(c.key.address), p::HostToNet16(c.key.port)}});
}

}  // namespace vv::lobby
