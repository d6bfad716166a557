#pragma once

// The game's matchmaking client kit: what the online services ask of the
// lobby service, under the project's names. It owns no socket of its own
// kind: every socket call goes through the table the game hands it (the
// socket proxy's calls in the game), and the datagrams that share the
// game's socket leave through its send hooks. Its memory is bounded by
// fixed limits per list and buffer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Sockets.h"
#include "platform/matchmaking/HostLookup.h"
#include "platform/matchmaking/LobbyWire.h"
#include "platform/matchmaking/QueryReporting.h"
#include "platform/matchmaking/ServerBrowser.h"
#include "platform/matchmaking/NatNegotiator.h"

namespace vv::platform {

// The socket calls the kit makes, shaped as the BSD calls with 16-byte
// addresses. The buffer-size and shutdown calls are there so the game can
// bind them to a call that always fails.
struct KitSocketCalls {
  std::function<int(int family, int type, int protocol)> socket;
  std::function<int(int s)> closeSocket;
  std::function<int(int s, const void* bytes, int length, int flags, const void* address, int addressLength)> sendTo;
  std::function<int(int s, void* buffer, int size, int flags, void* address, int* addressLength)> recvFrom;
  std::function<int(int s, int level, int name, const void* value, int length)> setBufferSize;
  std::function<int(int s, int how)> shutdown;
  // The browser's stream calls, and the error of a socket's last failed call.
  std::function<int(int s, const void* address, int length)> connect;
  std::function<int(int s, const void* bytes, int length, int flags)> send;
  std::function<int(int s, void* buffer, int size, int flags)> recv;
  std::function<int(int s)> lastError;
  // The platform's own calls (tests of the kit alone).
  static KitSocketCalls Direct();
};

class MatchmakingKit {
 public:
  // The five services, in the order the game looks them up.
  enum Service { kAvailabilityHost, kBrowsingMaster, kNatServer1, kNatServer2, kQueryReportMaster, kServices };
  static constexpr int kMaxKey = 254;
  static constexpr size_t kMaxKeyName = 63;
  static constexpr size_t kMaxAddressText = 31;
  // Requests go out this far apart, at most this many; no answer this
  // long after the first means "temporarily unavailable".
  static constexpr int64_t kResendMs = 1000;
  static constexpr int kRequests = 3;
  static constexpr int64_t kGiveUpMs = 5000;
  static constexpr int kReadsPerPoll = 16;

  using QueryReportHook = std::function<int(const unsigned char* bytes, int length, const uint8_t address[16])>;
  using NatSendHook =
      std::function<int(int s, const void* bytes, int length, int flags, const void* address, int addressLength)>;
  using Clock = std::function<int64_t()>;  // milliseconds

  MatchmakingKit(KitSocketCalls calls, HostLookup::Resolver resolver = HostLookup::SystemResolver,
                 Clock clock = nullptr);
  ~MatchmakingKit();
  MatchmakingKit(const MatchmakingKit&) = delete;
  MatchmakingKit& operator=(const MatchmakingKit&) = delete;

  // Where the lobby is: the host every service name stands for, and its
  // base port (host byte order).
  void SetLobby(const std::string& host, uint16_t basePort);
  const std::string& LobbyHost() const { return lobbyHost_; }
  uint16_t LobbyPort() const { return lobbyPort_; }
  // The host name of a service; the browsing master's carries its number.
  std::string ServiceHostName(Service service, const char* gameName, int masterNumber = 0) const;
  // A number from 0 to count-1 that the game name always gives.
  static int MasterNumber(const char* gameName, int count);

  // The memory pool over the region the game reserved: its number (> 0),
  // or 0 when there is no region.
  int CreatePool(int startIndex, const char* name, void* region, size_t size);
  void DestroyPool(int pool);
  int PoolNumber() const { return pool_; }

  void SetQueryReportHook(QueryReportHook hook) { queryReportHook_ = std::move(hook); }
  void SetNatSendHook(NatSendHook hook) { natSendHook_ = std::move(hook); }
  // What the kit's reporting and negotiation send through (the game's
  // socket); -1 without a hook.
  int SendQueryReport(const unsigned char* bytes, int length, const uint8_t address[16]);
  int SendNatNegotiation(int s, const void* bytes, int length, const void* address, int addressLength);

  // Custom key names: keys 1..254, names up to 63 bytes; false otherwise.
  bool RegisterKeyName(int key, const char* name);
  const char* KeyName(int key) const;

  // Host-name look-ups on the worker thread.
  int StartLookup(const std::string& name) { return lookups_.Start(name); }
  int64_t PollLookup(int handle) { return lookups_.Poll(handle); }
  void AbortLookup(int handle) { lookups_.Abort(handle); }

  // The dotted address the kit uses for a service instead of looking its
  // name up; false when the text is no IPv4 address.
  bool SetServiceAddress(Service service, const char* dotted);
  const char* ServiceAddress(Service service) const { return addresses_[service]; }

  // The availability check: requests with the game name to the
  // availability host's address; Poll gives 0 while waiting, else 1, 2
  // or 3. Poll without a check running gives 0.
  void StartAvailabilityCheck(const char* gameName);
  int PollAvailabilityCheck();
  void CancelAvailabilityCheck();

  // Datagrams of the service that arrived on the game's socket.
  void ParseQueryReport(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from);
  void ParseNatNegotiation(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from);
  int QueryReportsRead() const { return queryReportsRead_; }
  int NatDatagramsRead() const { return natDatagramsRead_; }

  // Query and reporting (one default instance) and server browsers, both
  // with the lobby's master: query and reporting on its UDP base port
  // through the send hook, browsers on its TCP base port.
  int StartQueryReporting(const char* gameName, const char* secretKey, QueryReporting::Callbacks callbacks);
  QueryReporting& Reporting() { return reporting_; }
  std::unique_ptr<ServerBrowser> CreateServerBrowser(const char* queriedGame, ServerBrowser::Callback callback);

  // NAT negotiation from the game's socket with the NAT servers' addresses
  // (SetServiceAddress) on the lobby's ports B+1 and B+2; its datagrams
  // leave through the NAT send hook. Start gives 0 when started.
  int StartNatNegotiation(int socket, uint32_t cookie, int index, NatNegotiator::Completion done,
                          const Ipv4Endpoint& privateAddress = {});
  void NatNegotiationWork() { nat_.Work(); }
  void CancelNatNegotiation(uint32_t cookie) { nat_.Cancel(cookie); }
  NatNegotiator& Nat() { return nat_; }

  // The presence connection's traffic (a later service) and the end of the
  // kit's negotiation and common state.
  void ProcessPresence(void* connection) { (void)connection; }
  void ShutdownNatNegotiation() { nat_.CancelAll(); }
  void ReleaseCommonState();

 private:
  struct Check;
  bool TakeAnswer(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from);
  void SendRequest();
  void EndCheck(int result);
  int64_t Now() const;

  KitSocketCalls calls_;
  HostLookup lookups_;
  Clock clock_;
  std::string lobbyHost_ = "127.0.0.1";
  uint16_t lobbyPort_ = lobby::kDefaultBasePort;
  int pool_ = 0;
  QueryReportHook queryReportHook_;
  NatSendHook natSendHook_;
  char keyNames_[kMaxKey + 1][kMaxKeyName + 1] = {};
  char addresses_[kServices][kMaxAddressText + 1] = {};
  std::unique_ptr<Check> check_;
  int result_ = 0;
  QueryReporting reporting_;
  int queryReportsRead_ = 0;
  int natDatagramsRead_ = 0;
  NatNegotiator nat_;
};

}  // namespace vv::platform
