#pragma once

// The session list of online play: it asks the lobby's master, through the
// kit's server browser, for the games that match a filter text (this
// game's version and data, the password, open games or a dedicated host's
// match name, and what scripts added with SetParameter), keeps the
// matching servers ranked, at most 100, and turns the selected server's
// key values into a replicated session for the menus.
//
// Before a join, PrepareJoin makes an online session and the address
// block to join: a host behind this machine's own NAT, or one the master
// reaches directly, is joined at once; otherwise a cookie goes to the host
// through the master and both negotiate through the NAT servers. A
// negotiation that fails still completes: the join then tries the plain
// addresses.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/replication/ReplicatedHandle.h"
#include "net/peer/ReplicatedSessionList.h"
#include "platform/Sockets.h"
#include "script/Lua.h"

namespace vv {

class MessageQueue;
class OnlineServiceManager;

namespace platform {
class BrowserServer;
class ServerBrowser;
}  // namespace platform

class OnlineSessionList : public net::ReplicatedSessionList {
 public:
  static constexpr size_t kMaxEntries = 100;
  // The keys of a listing, in this order.
  static const std::vector<int>& ListingKeys();
  enum State : int32_t { kQueryWanted = 1, kQueryRunning = 2, kComplete = 3, kFailed = 4 };

  // Where the list's sessions live: how the current session ends and how
  // an online session becomes the current one. Null members: the
  // network's own (its current session deleted, the online maker of the
  // script objects).
  struct SessionPlace {
    std::function<void(NetContext&)> destroy;
    std::function<void(NetContext&)> make;
  };

  // Messages 7001 and 7002 go to `messages`, or to the program's queue when null.
  OnlineSessionList(NetContext& context, OnlineServiceManager& services, MessageQueue* messages = nullptr,
                    SessionPlace place = {});
  ~OnlineSessionList() override;

  void SetSessionNum(int32_t index) override;
  net::NetAddressBlock GetNetId() override { return joinAddress_; }
  // The service carries no session id: joins pass 0.
  uint32_t GetSessionId() override { return 0; }
  int32_t GetNumSessions() override { return int32_t(entries_.size()); }
  bool Update() override;
  void Refresh() override;
  bool IsRefreshCompleted() override { return state_ == kComplete || state_ == kFailed; }
  void GetCompleteSession() override;
  bool IsCurrentSessionComplete() override;
  void SetParameter(const char* name, int64_t value) override;
  ReplicatedObject* GetSessionInfo() override;
  void CreateSession() override;

  // Join preparation.
  void PrepareJoin();
  bool PrepareJoinCompleted() const { return prepareCompleted_; }
  // True when the preparation failed; the session it made is then ended,
  // so that the join makes a new one.
  bool PrepareJoinFailed();
  bool PrepareJoinPending() const { return preparePending_; }

  // The browser's callback.
  void OnBrowser(int event, platform::BrowserServer* server);
  // Ranks the server among the entries (kinds 0 and 1 of the callback).
  void AddServer(platform::BrowserServer* server);

  // The filter text of a query as it would go out now.
  std::string FilterText();
  const std::string& Parameter() const { return parameter_; }
  int32_t GetState() const { return state_; }
  bool DirectJoin() const { return directJoin_; }
  platform::BrowserServer* Entry(int32_t index) const;
  bool Negotiating() const { return negotiating_; }

  // Whether entry `a` ranks strictly above server `b` under the filter's
  // parameter: an open game waiting for players first, then the emptier
  // game, weighted by the share of the kind of event the filter asks for.
  static bool RanksAbove(const platform::BrowserServer& a, const platform::BrowserServer& b,
                         const std::string& parameter);
  static double Score(const platform::BrowserServer& server, const std::string& parameter);

 private:
  struct Listed {
    platform::BrowserServer* server = nullptr;
    bool updateRequested = false;
  };
  bool MakeBrowser();
  void StartQuery();
  void Post(int32_t id);
  bool DirectJoinAccepts(const platform::BrowserServer& server);
  void OnNegotiated(int result, const platform::Ipv4Endpoint& remote);
  void EndNegotiation();
  Listed* Selection();

  OnlineServiceManager& services_;
  MessageQueue* messages_;
  SessionPlace place_;
  // Fields added to the base's.
  std::unique_ptr<platform::ServerBrowser> browser_;
  std::string parameter_;
  net::NetAddressBlock joinAddress_;
  bool prepareCompleted_ = false;
  bool prepareFailed_ = false;
  bool preparePending_ = false;
  std::vector<Listed> entries_;
  ReplicatedHandle sessionInfo_;
  bool sessionInfoBuilt_ = false;
  int32_t state_ = kFailed;
  bool directJoin_ = false;
  // The block the preparation built from the server's addresses (what a
  // failed negotiation falls back to), and the negotiation under way.
  net::NetAddressBlock plainAddress_;
  uint32_t cookie_ = 0;
  bool negotiating_ = false;
};

// Network:StartSearchOnlineSessions() makes an online list on the
// program's online services.
void InstallOnlineSessionListMaker();
// The join preparation's methods PrepareJoin, PrepareJoinCompleted and
// PrepareJoinFailed, added to "SessionListClass" after the network
// registered it in a new script state.
void RegisterOnlineSessionListMethods(lua_State* L);

}  // namespace vv
