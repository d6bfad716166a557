#pragma once

// One simulated player against the lobby: makes an account and logs in
// over presence, reports a hosted game until it is listed, browses with the
// game's own filter, reports a race result, then heartbeats its game for a
// while. A client told to vanish drops its connection in the middle of one
// of those requests, as a player whose game crashes would.

#include <cstdint>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "LoadFigures.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/MatchmakingKit.h"
#include "platform/matchmaking/PresenceClient.h"

namespace vv::lobby {

struct LoadPorts {
  uint16_t queryReport = 0;  // UDP
  uint16_t browsing = 0;     // TCP
  uint16_t presence = 0;     // TCP
};

class LoadClient {
 public:
  // Where a vanishing client drops its connection.
  enum Vanish { kStays, kDuringLogin, kDuringListing, kWhileReporting };
  enum Step { kCreating, kLoggingIn, kListing, kBrowsing, kReporting, kHeartbeating, kDone };

  // `run` makes the account names of this run unique; `pins` is the
  // presence key pins file the clients share.
  LoadClient(int index, const std::string& run, const LoadPorts& ports, const std::string& pins,
             int64_t heartbeatMs, Vanish vanish, LoadFigures* figures);
  ~LoadClient();
  LoadClient(const LoadClient&) = delete;
  LoadClient& operator=(const LoadClient&) = delete;

  // One turn of work; `now` in milliseconds of the run.
  void Work(int64_t now);
  // The sockets the client waits on (and for room to write on the
  // browser's while it connects and asks), for one poll over all clients:
  // a turn then goes only to clients with something to read, or whose
  // timers are due.
  void AddPollEntries(std::vector<struct pollfd>* entries) const;
  int64_t LastWork() const { return now_; }
  bool Done() const { return step_ == kDone; }
  Step CurrentStep() const { return step_; }

 private:
  void StartReporting();
  void StartBrowsing();
  void Fail(const std::string& what);
  // The server said to wait (4355): the step goes again a second later.
  void Retry();
  void Finish();
  void ReadReports();

  // The stream sockets the kit made for this client (-1: none).
  int presenceFd_ = -1;
  int browserFd_ = -1;
  int index_;
  int32_t profile_ = 0;
  std::string nick_, email_, password_;
  LoadPorts ports_;
  int64_t heartbeatMs_;
  Vanish vanish_;
  LoadFigures* figures_;
  Step step_ = kCreating;
  bool sent_ = false;
  int64_t now_ = 0;
  int64_t stepStart_ = 0;
  int64_t retryAt_ = 0;
  int64_t lastChange_ = 0;
  uint32_t firstCounted_ = 0, lastCounted_ = 0;  // the heartbeats counted (their seqs)
  // The browser keeps a reference to its calls: they live as long as the client.
  platform::KitSocketCalls calls_ = platform::KitSocketCalls::Direct();
  std::unique_ptr<platform::PresenceClient> presence_;
  platform::SocketHandle socket_ = platform::kNoSocket;
  std::unique_ptr<platform::MatchmakingKit> kit_;
  std::unique_ptr<platform::ServerBrowser> browser_;
  std::unique_ptr<platform::PresenceClient> retiredPresence_;
  std::unique_ptr<platform::ServerBrowser> retiredBrowser_;
};

}  // namespace vv::lobby
