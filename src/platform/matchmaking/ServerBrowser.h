#pragma once

// The kit's server browser: asks the master over TCP for the listed games
// that match a filter, for every key of one server, and for this
// machine's address as the master sees it, and passes NAT cookies to
// listed hosts. Servers live in the browser until it removes or forgets
// them, so the pointers its callback hands out stay valid until then.
//
// States: 0 disconnected, 1 listing, 2 updating, 3 connected and idle. A
// completed listing ends the connection (state 0). Callback kinds: 0
// added, 1 updated, 2 update failed, 3 removed (the master no longer lists
// a server that had values), 4 query complete, 5 error.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Sockets.h"
#include "platform/matchmaking/ServerBrowseWire.h"

namespace vv::platform {

struct KitSocketCalls;

class BrowserServer {
 public:
  BrowserServer() = default;
  // A server holding these values, as a listing (or, with `full`, an
  // update) leaves it: for tests of what callers make of servers.
  BrowserServer(const lobby::ServerEntry& entry, bool full) { Take(entry, full); }
  bool HasBasicKeys() const { return basic_; }
  bool HasFullKeys() const { return full_; }
  // A key's value by name ("" and 0 when the server lacks it).
  const char* KeyText(const char* name, const char* fallback = "") const;
  int KeyInt(const char* name, int fallback = 0) const;
  uint32_t PublicAddress() const { return entry_.publicAddress.address; }  // network order
  uint16_t PublicPort() const { return NetToHost16(entry_.publicAddress.port); }
  bool HasPrivateAddress() const { return entry_.hasPrivate; }
  uint32_t PrivateAddress() const { return entry_.privateAddress.address; }  // network order
  uint16_t PrivatePort() const { return NetToHost16(entry_.privateAddress.port); }
  bool Direct() const { return entry_.direct; }

 private:
  friend class ServerBrowser;
  void Take(const lobby::ServerEntry& entry, bool full);
  const std::string* Find(const char* name) const;
  lobby::ServerEntry entry_;
  bool basic_ = false;
  bool full_ = false;
};

class ServerBrowser {
 public:
  enum State { kDisconnected = 0, kListing = 1, kUpdating = 2, kConnected = 3 };
  enum Event { kAdded = 0, kUpdated = 1, kUpdateFailed = 2, kRemoved = 3, kQueryComplete = 4, kError = 5 };
  using Callback = std::function<void(ServerBrowser& browser, int event, BrowserServer* server)>;
  static constexpr int kReadsPerThink = 16;
  static constexpr size_t kMaxServers = 1000;

  // `master`: the browsing master's address and TCP port.
  ServerBrowser(const KitSocketCalls& calls, const Ipv4Endpoint& master, std::string queriedGame, Callback callback);
  ~ServerBrowser();
  ServerBrowser(const ServerBrowser&) = delete;
  ServerBrowser& operator=(const ServerBrowser&) = delete;

  // Each gives 0 when the request went out (or is queued to).
  int ListServers(const std::vector<int>& keys, const std::string& filter);
  int UpdateServer(BrowserServer* server);
  int AddServer(const char* dotted, uint16_t port);
  void RemoveServer(BrowserServer* server);
  int SendNatCookie(const char* dotted, uint16_t port, uint32_t cookie);
  // This machine's address as the master saw it (network order), 0 until
  // a connection told it.
  uint32_t OwnPublicAddress() const { return ownAddress_.address; }

  // The browser's work: sends, reads and calls back. Non-zero when the
  // connection failed or the master answered an error in this call.
  int Think();
  State GetState() const;
  void Halt();
  void ClearList();
  int Count() const { return int(servers_.size()); }
  BrowserServer* Server(int index) const;

 private:
  enum Pending { kPendingList, kPendingUpdate, kPendingOwnAddress };
  bool Connect();
  void Queue(const std::vector<unsigned char>& frame, bool answered, Pending kind = kPendingList);
  void Disconnect();
  bool Flush();
  bool Read();
  bool HandleFrame(const lobby::FrameView& frame);
  BrowserServer* FindServer(const lobby::HostAddress& at) const;
  BrowserServer* AddEntry(const lobby::HostAddress& at);
  void Fire(int event, BrowserServer* server);

  const KitSocketCalls& calls_;
  Ipv4Endpoint master_;
  std::string game_;
  Callback callback_;
  int socket_ = kNoSocket;
  std::vector<unsigned char> out_, in_;
  std::deque<Pending> pending_;
  std::deque<lobby::HostAddress> updates_;
  bool listedLast_ = false;
  bool failed_ = false;
  std::vector<std::unique_ptr<BrowserServer>> servers_;
  lobby::HostAddress ownAddress_;
};

}  // namespace vv::platform
