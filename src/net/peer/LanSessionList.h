#pragma once

// The session list of LAN play: each Refresh runs a LAN search through the
// peer group, and every host that answers gets one entry, a replicated
// session of the list's own (in no registry) read from the summary the
// host sent, its next race at position NextRace of its Races. A host that
// answers again replaces its entry; the list keeps at most 50 sessions.
// The list holds the context's peer group while it lives.

#include <functional>
#include <vector>

#include "game/replication/ReplicatedHandle.h"
#include "net/peer/ReplicatedSessionList.h"

namespace vv::platform {
struct Ipv4Endpoint;
}

namespace vv {
class MessageQueue;
class ReplicatedSession;
}

namespace vv::net {

class PeerGroup;

class LanSessionList : public ReplicatedSessionList {
 public:
  static constexpr size_t kMaxEntries = 50;

  // The search's end (7001) goes to `messages`, or to the program's queue
  // when null.
  explicit LanSessionList(NetContext& context, bool createSessionOnJoin = true, MessageQueue* messages = nullptr);
  ~LanSessionList() override;

  NetAddressBlock GetNetId() override;
  uint32_t GetSessionId() override;
  int32_t GetNumSessions() override { return int32_t(entries_.size()); }
  bool Update() override { return true; }
  void Refresh() override;
  bool IsRefreshCompleted() override { return refreshCompleted_; }
  ReplicatedObject* GetSessionInfo() override;
  // Makes a LAN session the context's session through the maker that the
  // network's owner of sessions installs (nothing without one).
  void CreateSession() override;

  using SessionMaker = std::function<void(NetContext&)>;
  static void SetSessionMaker(SessionMaker maker);

  // A LAN answer's session description (the summary after the search id).
  void OnSearchAnswer(const unsigned char* description, size_t size);
  void OnSearchDone();

 private:
  static void SearchResult(size_t recordLength, const unsigned char* description, const platform::Ipv4Endpoint& from,
                           void* user);
  static void SearchDone(int32_t result, void* user);
  ReplicatedSession& Entry();

  PeerGroup* group_;
  MessageQueue* messages_;
  std::vector<ReplicatedHandle> entries_;
  bool refreshCompleted_ = true;
};

}  // namespace vv::net
