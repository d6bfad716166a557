/*
 * Ties the matchmaking services together behind one object. The caller sets the lobby's base port
 * and each service's dotted address; starting a service parses that address and adds the service's
 * port offset. Availability checks are run here by repeated polling, while reporting, browsing and
 * NAT negotiation are set up here and handed to their own classes. Incoming datagrams enter
 * through the Parse methods, and outgoing reports and NAT packets leave through hooks, so both can
 * share sockets the caller owns.
 */
#include "platform/matchmaking/MatchmakingKit.h"

#include <chrono>
#include <cstring>

#include "platform/Sockets.h"

namespace vv::platform {

KitSocketCalls KitSocketCalls::Direct() {
  KitSocketCalls calls;
  calls.socket = [](int family, int type, int protocol) { return Socket(family, type, protocol); };
  calls.closeSocket = [](int s) {
    CloseSocket(s);
    return 0;
  };
  calls.sendTo = [](int s, const void* b, int n, int flags, const void* a, int al) { return SendTo(s, b, n, flags, a, al); };
  calls.recvFrom = [](int s, void* b, int n, int flags, void* a, int* al) { return RecvFrom(s, b, n, flags, a, al); };
  // This and `shutdown` do nothing and answer -1; the other entries forward to the socket layer.
  calls.setBufferSize = [](int, int, int, const void*, int) { return -1; };
  calls.shutdown = [](int, int) { return -1; };
  calls.connect = [](int s, const void* a, int al) { return Connect(s, a, al); };
  calls.send = [](int s, const void* b, int n, int flags) { return Send(s, b, n, flags); };
  calls.recv = [](int s, void* b, int n, int flags) { return Recv(s, b, n, flags); };
  calls.lastError = [](int) { return LastSocketError(); };
  return calls;
}

// The state of one availability check, which exists only while the check runs. The server's
// address and port are in network byte order, so the sender of a received datagram can be compared
// with it directly.
struct MatchmakingKit::Check {
  int socket = kNoSocket;
  Ipv4Endpoint server;
  std::string game;
  uint32_t nonce = 0;
  int sent = 0;
  int64_t startMs = 0;
};

// The callbacks given to reporting_ and nat_ capture `this`, so the kit must stay at one address
// for as long as they can be called. Both take their time from Now(), so an injected clock drives
// them as well as the check.
MatchmakingKit::MatchmakingKit(KitSocketCalls calls, HostLookup::Resolver resolver, Clock clock)
    : calls_(std::move(calls)),
      lookups_(std::move(resolver)),
      clock_(std::move(clock)),
      reporting_([this](const unsigned char* b, int n, const uint8_t a[16]) { return SendQueryReport(b, n, a); },
                 [this] { return Now(); }),
      nat_([this](int s, const std::vector<unsigned char>& bytes,
                  const Ipv4Endpoint& to) {
             uint8_t address[kSockAddrSize];
             EndpointToSockAddr(to, address);
             return SendNatNegotiation(s, bytes.data(), int(bytes.size()), address, kSockAddrSize);
           },
           [this] { return Now(); }) {}

MatchmakingKit::~MatchmakingKit() { CancelAvailabilityCheck(); }

int64_t MatchmakingKit::Now() const {
  if (clock_) return clock_();
  // The steady clock isn't moved by changes to the system time, so differences between two
  // readings are true waiting times.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void MatchmakingKit::SetLobby(const std::string& host, uint16_t basePort) {
  lobbyHost_ = host;
  lobbyPort_ = basePort;
}

std::string MatchmakingKit::ServiceHostName(Service service, const char* gameName, int masterNumber) const {
  // One lobby server runs every service, so every name is its host; the
  // game name and the master number only pick among a service's servers,
  // and ours has one of each.
  (void)service;
  (void)gameName;
  (void)masterNumber;
  return lobbyHost_;
}

int MatchmakingKit::MasterNumber(const char* gameName, int count) {
  if (count <= 0) return 0;
  uint32_t hash = 0;
  // Setting bit 0x20 makes upper- and lower-case ASCII letters hash alike. "ab" and "AB" both give
  // 97 * 31 + 98 = 3105, which with a count of 20 picks number 5. The name must not be null once
  // the count is positive.
  for (const char* c = gameName; *c; ++c) hash = hash * 31 + uint8_t(*c | 0x20);
  return int(hash % uint32_t(count));
}

int MatchmakingKit::CreatePool(int startIndex, const char* name, void* region, size_t size) {
  // The kit's lists and buffers have fixed bounds of their own; the region
  // stays reserved for it all the same.
  (void)startIndex;
  (void)name;
  // 0 means refusal and 1 is the handle of the single pool; creating it again returns the same
  // handle.
  if (!region || size == 0) return 0;
  pool_ = 1;
  return pool_;
}

void MatchmakingKit::DestroyPool(int pool) {
  if (pool == pool_) pool_ = 0;
}

int MatchmakingKit::SendQueryReport(const unsigned char* bytes, int length, const uint8_t address[16]) {
  // Without a hook the send reports -1, the same as a failed one.
  return queryReportHook_ ? queryReportHook_(bytes, length, address) : -1;
}

int MatchmakingKit::SendNatNegotiation(int s, const void* bytes, int length, const void* address, int addressLength) {
  return natSendHook_ ? natSendHook_(s, bytes, length, 0, address, addressLength) : -1;
}

bool MatchmakingKit::RegisterKeyName(int key, const char* name) {
  // The length test has to stay ahead of the strcpy, which has no bound of its own. Key 0 is
  // refused along with negative keys.
  if (key < 1 || key > kMaxKey || !name || std::strlen(name) > kMaxKeyName) return false;
  std::strcpy(keyNames_[key], name);
  return true;
}

const char* MatchmakingKit::KeyName(int key) const { return key >= 1 && key <= kMaxKey ? keyNames_[key] : ""; }

bool MatchmakingKit::SetServiceAddress(Service service, const char* dotted) {
  // Only a plain address is accepted; one with a port is refused because ports come from the
  // lobby's base port. The text is stored and parsed again whenever a service starts, so a change
  // affects later starts only.
  Ipv4Endpoint e;
  bool hasPort = false;
  if (service < 0 || service >= kServices || !dotted || std::strlen(dotted) > kMaxAddressText ||
      !ParseIpv4(dotted, &e, &hasPort) || hasPort)
    return false;
  std::strcpy(addresses_[service], dotted);
  return true;
}

void MatchmakingKit::StartAvailabilityCheck(const char* gameName) {
  // The old check goes first, so its socket is closed and only one check exists at a time. The
  // result is then reset to 0, which means pending.
  CancelAvailabilityCheck();
  result_ = 0;
  auto check = std::make_unique<Check>();
  check->game = gameName ? gameName : "";
  check->startMs = Now();
  // A fresh nonce for each check keeps a late answer to an earlier one from being taken for this
  // one.
  check->nonce = SystemRandom32();
  bool hasPort = false;
  check->server.port = HostToNet16(uint16_t(lobbyPort_ + lobby::kUdpAvailability));
  Ipv4Endpoint parsed;
  if (ParseIpv4(addresses_[kAvailabilityHost], &parsed, &hasPort)) check->server.address = parsed.address;
  check->socket = calls_.socket(kAfInet, kSockDgram, 0);
  // SendRequest works on check_, so the new check has to be in place before the first request goes
  // out.
  check_ = std::move(check);
  // Without a socket or an address no answer can come: the check runs out
  // its time and says "temporarily unavailable", as for a silent server.
  SendRequest();
}

void MatchmakingKit::SendRequest() {
  Check& c = *check_;
  // Counted even when nothing can be sent, so the resend schedule moves on in the same way without
  // a socket or an address.
  ++c.sent;
  if (c.socket == kNoSocket || c.server.address == 0) return;
  const auto bytes = lobby::WriteAvailabilityRequest({c.nonce, c.game});
  uint8_t address[kSockAddrSize];
  EndpointToSockAddr(c.server, address);
  calls_.sendTo(c.socket, bytes.data(), int(bytes.size()), 0, address, kSockAddrSize);
}

// Serves both the check's own socket and datagrams handed to ParseQueryReport. True means that the
// datagram was the awaited answer and that the check is over.
bool MatchmakingKit::TakeAnswer(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from) {
  lobby::AvailabilityAnswer answer;
  // Only the server asked, with this check's nonce, answers it.
  if (!check_ || !(from == check_->server) || !lobby::ReadAvailabilityAnswer(bytes, length, &answer) ||
      answer.nonce != check_->nonce)
    return false;
  EndCheck(answer.answer);
  return true;
}

// Frees check_, so any caller that goes on afterwards must test it again before use.
void MatchmakingKit::EndCheck(int result) {
  result_ = result;
  if (check_ && check_->socket != kNoSocket) calls_.closeSocket(check_->socket);
  check_.reset();
}

int MatchmakingKit::PollAvailabilityCheck() {
  if (!check_) return result_;
  if (check_->socket != kNoSocket) {
    unsigned char buffer[lobby::kMaxDatagram];
    // The count bounds the work of one poll however many datagrams are waiting. check_ is tested
    // each time because TakeAnswer may have ended the check and closed the socket.
    for (int i = 0; i < kReadsPerPoll && check_; ++i) {
      uint8_t address[kSockAddrSize] = {};
      int addressLength = kSockAddrSize;
      const int n = calls_.recvFrom(check_->socket, buffer, sizeof buffer, 0, address, &addressLength);
      // A negative count ends the reading, whether nothing is waiting or the call failed; the
      // timing below then decides what happens.
      if (n < 0) break;
      Ipv4Endpoint from;
      if (SockAddrToEndpoint(address, addressLength, &from)) TakeAnswer(buffer, size_t(n), from);
    }
    if (!check_) return result_;
  }
  // Resends are timed from the start of the check, not from the last request: the second is due
  // after kResendMs, the third after twice that, up to kRequests in all. After a long gap between
  // polls, each poll sends at most one. The give-up test comes first, so no request goes out once
  // the time is over.
  const int64_t waited = Now() - check_->startMs;
  if (waited >= kGiveUpMs) {
    EndCheck(lobby::kTemporarilyUnavailable);
  } else if (check_->sent < kRequests && waited >= check_->sent * kResendMs) {
    SendRequest();
  }
  return result_;
}

void MatchmakingKit::CancelAvailabilityCheck() {
  if (!check_) return;
  // result_ is still 0 while a check runs, so polling after a cancel gives 0; with no check
  // running, an earlier answer stays readable.
  const int kept = result_;
  EndCheck(kept);
}

void MatchmakingKit::ParseQueryReport(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from) {
  ++queryReportsRead_;
  // The availability check shares its port with query reporting, so its answer is picked out first
  // and the rest goes to reporting_.
  if (!TakeAnswer(bytes, length, from)) reporting_.OnDatagram(bytes, length, from);
}

int MatchmakingKit::StartQueryReporting(const char* gameName, const char* secretKey,
                                        QueryReporting::Callbacks callbacks) {
  Ipv4Endpoint master;
  bool hasPort = false;
  // An unset or unreadable address becomes 0 and reporting_ is started all the same; its return
  // value is passed on.
  if (!ParseIpv4(addresses_[kQueryReportMaster], &master, &hasPort)) master.address = 0;
  master.port = HostToNet16(uint16_t(lobbyPort_ + lobby::kUdpAvailability));
  return reporting_.Start(master, gameName ? gameName : "", secretKey ? secretKey : "", std::move(callbacks));
}

std::unique_ptr<ServerBrowser> MatchmakingKit::CreateServerBrowser(const char* queriedGame,
                                                                   ServerBrowser::Callback callback) {
  Ipv4Endpoint master;
  bool hasPort = false;
  // Without a game name or a readable master address there is no browser, so callers must check
  // for null.
  if (!queriedGame || !*queriedGame || !ParseIpv4(addresses_[kBrowsingMaster], &master, &hasPort)) return nullptr;
  master.port = HostToNet16(uint16_t(lobbyPort_ + lobby::kTcpBrowsing));
  return std::make_unique<ServerBrowser>(calls_, master, queriedGame, std::move(callback));
}

void MatchmakingKit::ParseNatNegotiation(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from) {
  // The length test keeps memcmp within the datagram. The magic decides only whether the datagram
  // is counted; nat_ is given each one either way.
  if (length >= sizeof lobby::kNatMagic && std::memcmp(bytes, lobby::kNatMagic, sizeof lobby::kNatMagic) == 0)
    ++natDatagramsRead_;
  nat_.Parse(bytes, length, from);
}

int MatchmakingKit::StartNatNegotiation(int socket, uint32_t cookie, int index, NatNegotiator::Completion done,
                                        const Ipv4Endpoint& privateAddress) {
  Ipv4Endpoint servers[2];
  const Service services[2] = {kNatServer1, kNatServer2};
  const uint16_t offsets[2] = {lobby::kUdpNat1, lobby::kUdpNat2};
  for (int i = 0; i < 2; ++i) {
    Ipv4Endpoint parsed;
    bool hasPort = false;
    // A server whose address can't be read keeps its default endpoint and its place, so the other
    // one isn't shifted into the wrong slot.
    if (!ParseIpv4(addresses_[services[i]], &parsed, &hasPort)) continue;
    servers[i] = {parsed.address, HostToNet16(uint16_t(lobbyPort_ + offsets[i]))};
  }
  nat_.SetServers(servers[0], servers[1]);
  return nat_.Start(socket, cookie, index, std::move(done), privateAddress);
}

void MatchmakingKit::ReleaseCommonState() {
  // Does nothing when no check is running, so this may be called whether or not one was started.
  CancelAvailabilityCheck();
  reporting_.Stop();
}

}  // namespace vv::platform
