#pragma once

// The lobby server: one thread, one poll loop over its six sockets, the
// ready sets of its connections and a wake event that the stop signals set. From the base
// port B: UDP B availability and query-and-reporting, UDP B+1 and B+2 NAT
// negotiation 1 and 2, TCP B browsing, TCP B+3 presence, TCP B+4 web
// pages. Base port 0 binds every socket to a free port of its own; the
// ports file then tells which.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ConnectionPoller.h"
#include "LobbyStore.h"
#include "QueryReport.h"
#include "ServerBrowse.h"
#include "NatNegotiationService.h"
#include "PresenceService.h"
#include "FriendsService.h"
#include "LadderWeb.h"
#include "RequestTimes.h"
#include "StoreWorker.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/LobbyWire.h"

namespace vv::lobby {

struct LobbyOptions {
  // Network byte order, as platform sockets take it; 127.0.0.1:27900.
  platform::Ipv4Endpoint listen{platform::HostToNet32(0x7f000001u), platform::HostToNet16(kDefaultBasePort)};
  std::string dataDir = ".";
  std::string db;         // a PostgreSQL connection string; empty: SQLite in dataDir
  std::string portsFile;  // empty: none written
  std::string statsFile;  // empty: none; else the server's own request times, written as it stops
  int hashThreads = 0;    // password hash threads; 0: one for each processor but the loop's (2 to 16)
  int availability = 0;   // 1..3 sets the game's answer at start; 0 keeps it
  // Query and reporting and browsing.
  int64_t listingTimeoutMs = 45000;  // a listing without heartbeats goes after this
  bool reusePort = false;            // several processes may share the ports
  std::vector<platform::Ipv4Endpoint> ignoredHosts;  // a test switch: never listed
  PresenceHashCost hashCost = PresenceHashCost::kInteractive;  // --hash-cost min: tests only
  // Another server process silent this long is taken for dead: its
  // logged-in profiles are logged out.
  int64_t presenceTimeoutMs = FriendsService::kDefaultSilenceMs;
};

// The command line; false with a message naming the bad argument.
bool ParseLobbyOptions(int argc, const char* const* argv, LobbyOptions* out, std::string* error);
inline constexpr const char* kLobbyUsage =
    "usage: velvane-lobby [--listen HOST[:PORT]] [--data DIR] [--db CONNINFO] [--ports-file FILE] "
    "[--availability 1|2|3] [--listing-timeout-ms MS] [--reuse-port] [--ignore-host A.B.C.D:PORT] "
    "[--hash-cost min|interactive] [--presence-timeout-ms MS] [--hash-threads N] [--stats-file FILE]";

// The answer to one datagram on the availability port, or nothing (an
// unknown or malformed datagram is dropped).
bool AnswerDatagram(LobbyStore& store, const unsigned char* bytes, size_t length, std::vector<unsigned char>* reply);

// One TCP connection's reading side: bytes in, frames out. Feed keeps at
// most one frame's bytes; false when the connection must close (a frame
// longer than kMaxFrame). Unknown or malformed frames are dropped.
class FrameConnection {
 public:
  explicit FrameConnection(LobbyStore& store) : store_(store) {}
  bool Feed(const unsigned char* bytes, size_t length);
  // Whole frames taken so far.
  uint64_t Frames() const { return frames_; }
  std::vector<unsigned char>& Outgoing() { return out_; }
  // A service's frames on this connection: true when it took the frame.
  using Service = std::function<bool(const FrameView& frame, std::vector<unsigned char>* out)>;
  void SetService(Service service) { service_ = std::move(service); }
  // Each frame's time from its bytes read to its answer queued (null: not measured).
  void SetTimes(RequestTimes* times) { times_ = times; }

 private:
  void Handle(const FrameView& frame);
  LobbyStore& store_;
  Service service_;
  RequestTimes* times_ = nullptr;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
  uint64_t frames_ = 0;
};

class LobbyServer {
 public:
  // Connections beyond these (in all, and from one address) are closed as
  // they are accepted; a peer that leaves this much unread output is
  // dropped, and one that asks nothing for kIdleMs is closed, so that idle
  // connections cannot hold every slot.
  static constexpr size_t kMaxConnections = 4096;
  static constexpr size_t kMaxPerAddress = 16;
  static constexpr size_t kMaxPendingOutput = 256 * 1024;
  static constexpr int64_t kIdleMs = 20000;
  // Hundreds of players a second connect at busy times: a short queue of
  // waiting connections drops their first tries, which the system repeats
  // only after a second or more.
  static constexpr int kListenBacklog = 1024;
  static constexpr int kUdpReceiveBuffer = 4 * 1024 * 1024;
  // Query and reporting's timed work runs at least this often.
  static constexpr int kTickMs = 250;
  // Store connections of the store worker on PostgreSQL (SQLite has one
  // writer).
  static constexpr int kPostgresStoreLanes = 1;
  // A loop round that takes this much processor time is traced to the
  // log with what it did.
  static constexpr int64_t kSlowRoundCpuUs = 250000;
  // Availability datagrams whose answer the store worker looks up, at
  // most; more are dropped (the kit asks again).
  static constexpr size_t kMaxAvailabilityWaiting = 1024;

  LobbyServer(LobbyStore& store, const LobbyOptions& options);
  ~LobbyServer();
  LobbyServer(const LobbyServer&) = delete;
  LobbyServer& operator=(const LobbyServer&) = delete;

  // Binds every socket and writes the ports file; false with a message.
  bool Start(std::string* error);
  // The poll loop, until `stop` is signalled.
  void Run(const platform::WakeEvent& stop);

  // Bound ports, host byte order, in the ports file's order.
  enum Socket { kAvailabilityUdp, kNat1Udp, kNat2Udp, kBrowsingTcp, kPresenceTcp, kWebTcp, kSockets };
  uint16_t Port(Socket s) const { return ports_[s]; }
  // The server's own request times so far; WriteStats puts them in the
  // stats file (false with a message when it cannot).
  const RequestTimes& Times() const { return times_; }
  bool WriteStats(std::string* error) const;

 private:
  struct Connection {
    platform::SocketHandle socket;
    std::unique_ptr<FrameConnection> frames;
    uint32_t address = 0;  // the peer, host byte order
    int64_t lastHeardMs = 0;
    bool wantsWrite = false;  // output waits for room
  };
  void ReadDatagrams(Socket which);
  void Accept(platform::SocketHandle listener);
  // False when the connection is to be closed.
  bool ReadConnection(Connection& c);
  bool Flush(uint64_t id, Connection& c);
  // The ready connections, then (now and then) the idle ones closed; how
  // many were ready.
  size_t ServeConnections(int64_t now);
  void CloseConnection(std::unordered_map<uint64_t, Connection>::iterator it);
  bool WritePortsFile(std::string* error);
  // Query and reporting's timed work, its answers sent from the UDP base port.
  void TickQueryReport();
  void SendQueryReport(const std::vector<QueryReportService::Outgoing>& out);
  // The listing worker's finished jobs, and what they leave to send.
  void RunListingWork();
  // Answers an availability datagram once the worker read the game's answer.
  void AnswerAvailability(const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from);
  size_t availabilityWaiting_ = 0;

  LobbyStore& store_;
  LobbyOptions options_;
  platform::SocketHandle sockets_[kSockets];
  uint16_t ports_[kSockets] = {};
  std::unordered_map<uint64_t, Connection> connections_;
  uint64_t nextConnection_ = 1;
  ConnectionPoller poller_;
  std::vector<ConnectionPoller::Ready> ready_;
  int64_t lastSweepMs_ = 0;
  std::map<uint32_t, size_t> perAddress_;
  // Query and reporting's, browsing's, NAT's and availability's store work
  // (a lane of its own, so that presence's queue does not hold up
  // listings): before them, so that it outlives them.
  std::unique_ptr<StoreWorker> listingWorker_;
  std::unique_ptr<QueryReportService> queryReport_;
  std::unique_ptr<ServerBrowseService> browse_;
  std::unique_ptr<NatNegotiationService> nat_;
  // Presence's and friends' store work: before them, so that it outlives
  // them.
  std::unique_ptr<StoreWorker> storeWorker_;
  // Presence (TCP B+3) keeps its connections itself.
  std::unique_ptr<PresenceService> presence_;
  // Friends ride on presence's connections.
  std::unique_ptr<FriendsService> friends_;
  // The web pages (TCP B+4) answer on their own thread; the store lock
  // keeps them off the store while the loop uses it.
  std::mutex storeLock_;
  std::unique_ptr<LadderWeb> web_;
  RequestTimes times_;
};

// The password hash threads when none are asked for: the processors but
// the one the loop takes, at least 2 and at most 16.
int DefaultHashThreads();

// The names of the ports file's lines, in the Socket order.
inline constexpr const char* kPortNames[LobbyServer::kSockets] = {
    "udp-availability", "udp-nat1", "udp-nat2", "tcp-browsing", "tcp-presence", "tcp-web"};

}  // namespace vv::lobby
