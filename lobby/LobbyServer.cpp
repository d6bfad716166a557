#include "LobbyServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vv::lobby {

namespace p = platform;

bool ParseLobbyOptions(int argc, const char* const* argv, LobbyOptions* out, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--reuse-port") {
      out->reusePort = true;
      continue;
    }
    if (i + 1 >= argc) {
      *error = name == "--listen" || name == "--data" || name == "--db" || name == "--ports-file" ||
                       name == "--availability" || name == "--listing-timeout-ms" || name == "--ignore-host" ||
                       name == "--hash-cost" || name == "--presence-timeout-ms" || name == "--hash-threads" ||
                       name == "--stats-file"
                   ? name + " needs a value"
                   : "unknown option " + name;
      return false;
    }
    const char* value = argv[++i];
    if (name == "--listen") {
      p::Ipv4Endpoint e;
      bool hasPort = false;
      if (!p::ParseIpv4(value, &e, &hasPort)) {
        *error = std::string("--listen: not an IPv4 address with an optional port: ") + value;
        return false;
      }
      if (!hasPort) e.port = p::HostToNet16(kDefaultBasePort);
      // The base port's four neighbours must fit too.
      if (p::NetToHost16(e.port) > 65535 - kTcpWeb) {
        *error = std::string("--listen: the base port leaves no room for its four neighbours: ") + value;
        return false;
      }
      out->listen = e;
    } else if (name == "--data") {
      out->dataDir = value;
    } else if (name == "--db") {
      out->db = value;
    } else if (name == "--ports-file") {
      out->portsFile = value;
    } else if (name == "--stats-file") {
      out->statsFile = value;
    } else if (name == "--hash-threads") {
      char* end = nullptr;
      const long threads = std::strtol(value, &end, 10);
      if (!*value || *end || threads < 1 || threads > 64) {
        *error = std::string("--hash-threads: 1..64, not ") + value;
        return false;
      }
      out->hashThreads = int(threads);
    } else if (name == "--availability") {
      if (std::strlen(value) != 1 || value[0] < '1' || value[0] > '3') {
        *error = std::string("--availability: 1, 2 or 3, not ") + value;
        return false;
      }
      out->availability = value[0] - '0';
    } else if (name == "--listing-timeout-ms") {
      char* end = nullptr;
      const long long ms = std::strtoll(value, &end, 10);
      if (!*value || *end || ms < 1 || ms > 86400000) {
        *error = std::string("--listing-timeout-ms: 1..86400000, not ") + value;
        return false;
      }
      out->listingTimeoutMs = ms;
    } else if (name == "--presence-timeout-ms") {
      // Beats come once a second: less than two of them would sweep live
      // processes.
      char* end = nullptr;
      const long long ms = std::strtoll(value, &end, 10);
      if (!*value || *end || ms < 2 * FriendsService::kPollMs || ms > 86400000) {
        *error = std::string("--presence-timeout-ms: 2000..86400000, not ") + value;
        return false;
      }
      out->presenceTimeoutMs = ms;
    } else if (name == "--ignore-host") {
      p::Ipv4Endpoint e;
      bool hasPort = false;
      if (!p::ParseIpv4(value, &e, &hasPort) || !hasPort) {
        *error = std::string("--ignore-host: not an IPv4 address with a port: ") + value;
        return false;
      }
      out->ignoredHosts.push_back(e);
    } else if (name == "--hash-cost") {
      if (std::strcmp(value, "min") != 0 && std::strcmp(value, "interactive") != 0) {
        *error = std::string("--hash-cost: min or interactive, not ") + value;
        return false;
      }
      out->hashCost = value[0] == 'm' ? PresenceHashCost::kMinimum : PresenceHashCost::kInteractive;
    } else {
      *error = "unknown option " + name;
      return false;
    }
  }
  return true;
}

namespace {

// A database that cannot be read makes the service temporarily
// unavailable rather than silent.
std::vector<unsigned char> AvailabilityReply(uint32_t nonce, int answer) {
  return WriteAvailabilityAnswer({nonce, uint8_t(answer < 1 || answer > 3 ? kTemporarilyUnavailable : answer)});
}

}  // namespace

bool AnswerDatagram(LobbyStore& store, const unsigned char* bytes, size_t length, std::vector<unsigned char>* reply) {
  AvailabilityRequest request;
  if (!ReadAvailabilityRequest(bytes, length, &request)) return false;
  *reply = AvailabilityReply(request.nonce, store.Availability(request.game));
  return true;
}

int DefaultHashThreads() {
  const int processors = int(std::thread::hardware_concurrency());
  return std::clamp(processors - 1, 2, 16);
}

bool FrameConnection::Feed(const unsigned char* bytes, size_t length) {
  const int64_t readUs = times_ ? RequestClockUs() : 0;
  in_.insert(in_.end(), bytes, bytes + length);
  size_t used = 0;
  for (;;) {
    FrameView frame;
    const FrameStatus status = ReadFrame(in_.data() + used, in_.size() - used, &frame);
    if (status == kFrameTooLong) return false;
    if (status == kFrameIncomplete) break;
    ++frames_;
    Handle(frame);
    if (times_)
      times_->Add(frame.type == kFrameListRequest ? RequestTimes::kList : RequestTimes::kBrowseOther,
                  RequestClockUs() - readUs);
    used += frame.frameBytes;
  }
  in_.erase(in_.begin(), in_.begin() + long(used));
  return true;
}

void FrameConnection::Handle(const FrameView& frame) {
  if (service_ && service_(frame, &out_)) return;
  if (frame.type == kFrameAvailabilityQuery) {
    std::string game;
    if (!ReadAvailabilityQueryFrame(frame, &game)) return;
    const int answer = store_.Availability(game);
    const std::vector<unsigned char> fields = {uint8_t(answer < 1 || answer > 3 ? kTemporarilyUnavailable : answer)};
    const auto reply = WriteFrame(kFrameAvailabilityAnswer, fields);
    out_.insert(out_.end(), reply.begin(), reply.end());
  }
  // Every other type belongs to a later service: dropped.
}

LobbyServer::LobbyServer(LobbyStore& store, const LobbyOptions& options) : store_(store), options_(options) {
  for (auto& s : sockets_) s = p::kNoSocket;
}

LobbyServer::~LobbyServer() {
  if (web_) web_->Stop();
  if (listingWorker_) listingWorker_->Stop();
  // No store work of this process runs after friends clear its rows.
  if (storeWorker_) storeWorker_->Stop();
  for (auto& [id, c] : connections_) p::CloseSocket(c.socket);
  for (auto s : sockets_) p::CloseSocket(s);
}

bool LobbyServer::Start(std::string* error) {
  const uint16_t base = p::NetToHost16(options_.listen.port);
  static constexpr uint16_t kOffsets[kSockets] = {kUdpAvailability, kUdpNat1, kUdpNat2,
                                                  kTcpBrowsing,     kTcpPresence, kTcpWeb};
  for (int i = 0; i < kSockets; ++i) {
    p::Ipv4Endpoint at = options_.listen;
    at.port = base ? p::HostToNet16(uint16_t(base + kOffsets[i])) : 0;
    const bool tcp = i >= kBrowsingTcp;
    sockets_[i] = tcp ? p::TcpListener(at, kListenBacklog, options_.reusePort) : p::UdpSocket(false, false);
    // Heartbeats of thousands of hosts keep coming while the loop writes
    // the store: room for a few seconds of them (the system may give less).
    if (sockets_[i] != p::kNoSocket && !tcp) p::SetReceiveBuffer(sockets_[i], kUdpReceiveBuffer);
    if (sockets_[i] != p::kNoSocket && !tcp &&
        ((options_.reusePort && !p::SetReusePort(sockets_[i])) || !p::BindIpv4(sockets_[i], at))) {
      p::CloseSocket(sockets_[i]);
      sockets_[i] = p::kNoSocket;
    }
    p::Ipv4Endpoint bound;
    if (sockets_[i] == p::kNoSocket || !p::LocalEndpoint(sockets_[i], &bound)) {
      *error = std::string("cannot listen on ") + p::FormatIpv4(at.address) + ":" +
               std::to_string(p::NetToHost16(at.port)) + " (" + kPortNames[i] + ", error " +
               std::to_string(p::LastSocketError()) + ")";
      return false;
    }
    ports_[i] = p::NetToHost16(bound.port);
  }
  // This process's name among those serving one database: the NAT
  // cookies for the hosts whose heartbeats it takes are left under it.
  char holder[32];
  std::snprintf(holder, sizeof holder, "%08x%08x", p::SystemRandom32(), p::SystemRandom32());
  // Each worker lane holds a store connection of its own.
  const bool postgres = !options_.db.empty();
  const StoreWorker::Opener open = [this, postgres](std::string* why) -> std::unique_ptr<LobbyStore> {
    // A session left idle inside a transaction as long as a silent
    // process is taken for dead ends there, with the friends lock it held.
    return postgres ? OpenPostgresStore(options_.db, why, options_.presenceTimeoutMs)
                    : OpenSqliteStore(options_.dataDir, why);
  };
  listingWorker_ = std::make_unique<StoreWorker>(store_);
  if (!listingWorker_->Start(StoreLanes(postgres, 1), open, error)) return false;
  queryReport_ = std::make_unique<QueryReportService>(store_, holder, options_.listingTimeoutMs, nullptr,
                                                      listingWorker_.get());
  browse_ = std::make_unique<ServerBrowseService>(store_, options_.ignoredHosts, queryReport_.get(),
                                                  listingWorker_.get());
  nat_ = std::make_unique<NatNegotiationService>(
      store_, [this](int server, const p::Ipv4Endpoint& to, const std::vector<unsigned char>& bytes) {
        p::SendToEndpoint(sockets_[kNat1Udp + server], bytes.data(), int(bytes.size()), to);
      },
      nullptr, listingWorker_.get());
  browse_->SetCookieHook([this](uint32_t cookie) { nat_->Vouch(cookie); });
  {
    PresenceKeyPair keys;
    if (!LoadPresenceKeys(options_.dataDir + "/presence.key", &keys, error)) return false;
    storeWorker_ = std::make_unique<StoreWorker>(store_);
    if (!storeWorker_->Start(StoreLanes(postgres, kPostgresStoreLanes), open, error)) return false;
    presence_ = std::make_unique<PresenceService>(store_, keys, options_.hashCost,
                                                  options_.hashThreads > 0 ? options_.hashThreads : DefaultHashThreads(),
                                                  storeWorker_.get());
    presence_->SetTimes(&times_);
    presence_->SetSessionCheck([this](uint32_t session, int32_t profile) {
      return browse_->ListsSessionPlayer(kGameName, session, profile);
    });
    friends_ = std::make_unique<FriendsService>(store_, holder, *presence_, queryReport_->Now(),
                                                options_.presenceTimeoutMs);
  }
  // The web pages: cpp-httplib takes over the port the web socket held.
  p::CloseSocket(sockets_[kWebTcp]);
  sockets_[kWebTcp] = p::kNoSocket;
  web_ = std::make_unique<LadderWeb>(store_, storeLock_);
  if (!web_->Start(p::FormatIpv4(options_.listen.address), ports_[kWebTcp], error)) return false;
  if (options_.availability && !store_.SetAvailability(kGameName, options_.availability)) {
    *error = "cannot set the availability answer: " + store_.Error();
    return false;
  }
  // From here the store serves the loop (and the web pages' thread under
  // its lock): a lost connection is made again beside it, and what needs
  // the database meanwhile is refused at once rather than holding up
  // everyone else.
  store_.SetConnectWait(0);
  return WritePortsFile(error);
}

namespace {

// Written beside and renamed, so a reader never sees half a file.
bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (fd >= 0 && !f) ::close(fd);
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

bool LobbyServer::WritePortsFile(std::string* error) {
  if (options_.portsFile.empty()) return true;
  std::string text;
  for (int i = 0; i < kSockets; ++i) text += std::string(kPortNames[i]) + " " + std::to_string(ports_[i]) + "\n";
  if (WriteWhole(options_.portsFile, text)) return true;
  *error = "cannot write the ports file " + options_.portsFile;
  return false;
}

bool LobbyServer::WriteStats(std::string* error) const {
  if (options_.statsFile.empty() || WriteWhole(options_.statsFile, times_.Serialize())) return true;
  *error = "cannot write the stats file " + options_.statsFile;
  return false;
}

void LobbyServer::ReadDatagrams(Socket which) {
  unsigned char buffer[kMaxDatagram + 1];
  for (int n = 0; n < 256; ++n) {
    p::Ipv4Endpoint from;
    const int got = p::RecvFromEndpoint(sockets_[which], buffer, sizeof buffer, &from);
    if (got < 0) return;
    if (size_t(got) > kMaxDatagram) continue;
    if (which == kNat1Udp || which == kNat2Udp) {
      nat_->Receive(which - kNat1Udp, buffer, size_t(got), from);
      continue;
    }
    if (which != kAvailabilityUdp) continue;
    const uint8_t kind = ServiceKind(buffer, size_t(got));
    if (kind != kAvailabilityRequest) {
      const int64_t readUs = RequestClockUs();
      std::vector<QueryReportService::Outgoing> out;
      queryReport_->OnDatagram(buffer, size_t(got), from, &out);
      SendQueryReport(out);
      if (!out.empty()) times_.Add(RequestTimes::kHeartbeat, RequestClockUs() - readUs);
      continue;
    }
    AnswerAvailability(buffer, size_t(got), from);
  }
}

void LobbyServer::AnswerAvailability(const unsigned char* bytes, size_t length, const p::Ipv4Endpoint& from) {
  AvailabilityRequest request;
  if (!ReadAvailabilityRequest(bytes, length, &request) || availabilityWaiting_ >= kMaxAvailabilityWaiting) return;
  ++availabilityWaiting_;
  auto answer = std::make_shared<int>(-1);
  listingWorker_->Submit(
      0, [answer, game = request.game](LobbyStore& store) { *answer = store.Availability(game); },
      [this, answer, nonce = request.nonce, from] {
        --availabilityWaiting_;
        const auto reply = AvailabilityReply(nonce, *answer);
        p::SendToEndpoint(sockets_[kAvailabilityUdp], reply.data(), int(reply.size()), from);
      });
}

void LobbyServer::Accept(p::SocketHandle listener) {
  for (;;) {
    const p::SocketHandle s = p::Accept(listener);
    if (s == p::kNoSocket) return;
    p::Ipv4Endpoint peer;
    const bool known = p::PeerEndpoint(s, &peer);
    const uint32_t address = known ? p::NetToHost32(peer.address) : 0;
    const uint64_t id = nextConnection_++;
    if (connections_.size() >= kMaxConnections || perAddress_[address] >= kMaxPerAddress || !poller_.Add(s, id)) {
      if (perAddress_[address] == 0) perAddress_.erase(address);
      p::CloseSocket(s);
      continue;
    }
    ++perAddress_[address];
    auto frames = std::make_unique<FrameConnection>(store_);
    frames->SetTimes(&times_);
    if (listener == sockets_[kBrowsingTcp] && known)
      frames->SetService([this, peer](const FrameView& f, std::vector<unsigned char>* out) {
        return browse_->Handle(f, peer, out);
      });
    connections_.emplace(id, Connection{s, std::move(frames), address, queryReport_->Now()});
  }
}

void LobbyServer::SendQueryReport(const std::vector<QueryReportService::Outgoing>& out) {
  for (const auto& o : out) p::SendToEndpoint(sockets_[kAvailabilityUdp], o.bytes.data(), int(o.bytes.size()), o.to);
}

void LobbyServer::RunListingWork() {
  listingWorker_->RunFinished();
  std::vector<QueryReportService::Outgoing> out;
  queryReport_->TakeReady(&out);
  SendQueryReport(out);
  // Rows that fell due while a batch was written go now.
  queryReport_->Flush();
}

void LobbyServer::TickQueryReport() {
  store_.DrainWakes();
  std::vector<QueryReportService::Outgoing> out;
  queryReport_->Tick(&out);
  SendQueryReport(out);
}

bool LobbyServer::ReadConnection(Connection& c) {
  unsigned char buffer[4096];
  // A few reads a round: a connection that keeps sending leaves its rest
  // for the next round (it stays ready) instead of holding up the others.
  for (int n = 0; n < 16; ++n) {
    const int got = p::Recv(c.socket, buffer, sizeof buffer, 0);
    if (got == 0) return false;
    if (got < 0) return p::LastSocketError() == p::kErrWouldBlock;
    const uint64_t before = c.frames->Frames();
    if (!c.frames->Feed(buffer, size_t(got))) return false;
    if (c.frames->Frames() != before) c.lastHeardMs = queryReport_->Now();
    if (c.frames->Outgoing().size() > kMaxPendingOutput) return false;
  }
  return true;
}

bool LobbyServer::Flush(uint64_t id, Connection& c) {
  return poller_.Flush(c.socket, id, c.frames->Outgoing(), &c.wantsWrite);
}

void LobbyServer::CloseConnection(std::unordered_map<uint64_t, Connection>::iterator it) {
  Connection& c = it->second;
  if (auto a = perAddress_.find(c.address); a != perAddress_.end() && --a->second == 0) perAddress_.erase(a);
  poller_.Remove(c.socket);
  p::CloseSocket(c.socket);
  connections_.erase(it);
}

size_t LobbyServer::ServeConnections(int64_t now) {
  poller_.Take(&ready_);
  for (const ConnectionPoller::Ready& r : ready_) {
    auto it = connections_.find(r.id);
    if (it == connections_.end()) continue;
    Connection& c = it->second;
    // Its answers go out at once.
    bool open = !r.readable || ReadConnection(c);
    if (open) open = Flush(r.id, c);
    if (!open) CloseConnection(it);
  }
  // A connection that asks nothing for a while gives its slot back; looked
  // for a few times a second, not every round.
  if (now - lastSweepMs_ < kTickMs / 2 && now >= lastSweepMs_) return ready_.size();
  lastSweepMs_ = now;
  for (auto it = connections_.begin(); it != connections_.end();) {
    auto next = std::next(it);
    if (now - it->second.lastHeardMs > kIdleMs) CloseConnection(it);
    it = next;
  }
  return ready_.size();
}

void LobbyServer::Run(const p::WakeEvent& stop) {
  std::vector<p::PollEntry> entries;
  int64_t lastTick = 0;
  while (!stop.Signalled()) {
    // The fixed sockets, then the connections' ready set, then the
    // store's wake-ups on its one connection (another process left a NAT
    // cookie here or announced a NAT party); with a quarter-second beat
    // they drive query and reporting's timed work.
    entries.clear();
    for (auto s : sockets_) entries.push_back({s, true, false});
    entries.push_back({poller_.Descriptor(), true, false});
    const size_t listingAt = entries.size();
    entries.push_back({listingWorker_->Descriptor(), true, false});
    const size_t wakeAt = entries.size();
    const int storeWake = store_.WakeDescriptor();
    const int natWake = nat_->WakeSocket();
    const int wake = storeWake >= 0 ? storeWake : natWake;
    if (wake >= 0) entries.push_back({wake, true, false});
    // Last: presence, which keeps its connections itself.
    const size_t presenceFirst = entries.size();
    if (presence_) presence_->AddPollEntries(entries);
    bool woken = false;
    // A log-in's paced frames go on without waiting for the next beat.
    const int timeout = friends_ && friends_->Pacing() ? 5 : kTickMs;
    if (p::PollWithWake(entries.data(), entries.size(), &stop, &woken, timeout) < 0 || woken) continue;
    // What came while this round runs waits for its end.
    const int64_t roundUs = RequestClockUs(), roundCpuUs = ThreadCpuUs();
    // The web pages read the store between polls only.
    std::lock_guard<std::mutex> holdStore(storeLock_);
    const int64_t now = queryReport_->Now();
    // Each part's processor time, for the trace of a slow round.
    enum Part { kTick, kDatagrams, kAccepts, kBrowsing, kNat, kFriends, kPresence, kParts };
    static constexpr const char* kPartNames[kParts] = {"tick",     "datagrams", "accepts", "browsing",
                                                       "nat",      "friends",   "presence"};
    int64_t partUs[kParts] = {};
    browse_->NewRound();
    const uint64_t builtBefore = browse_->ListsBuilt(), othersBefore = browse_->OthersReads();
    int64_t partFrom = roundCpuUs;
    auto spent = [&](Part part) {
      const int64_t at = ThreadCpuUs();
      partUs[part] += at - partFrom;
      partFrom = at;
    };
    if ((wake >= 0 && entries[wakeAt].readable) || now - lastTick >= kTickMs || now < lastTick) {
      lastTick = now;
      TickQueryReport();
    }
    if (entries[listingAt].readable) RunListingWork();
    spent(kTick);
    for (int i = 0; i < kSockets; ++i) {
      if (!entries[i].readable) continue;
      if (i < kBrowsingTcp) {
        ReadDatagrams(Socket(i));
        // New and changed listings reach the store in one transaction.
        if (i == kAvailabilityUdp) queryReport_->Flush();
        spent(kDatagrams);
      } else if (i == kPresenceTcp && presence_) {
        presence_->Accept(sockets_[i]);
        spent(kAccepts);
      } else {
        Accept(sockets_[i]);
        spent(kAccepts);
      }
    }
    const size_t browsed = ServeConnections(now);
    spent(kBrowsing);
    // Announcements may also have come in while the store answered a query
    // above: taken every round, not only when the socket woke the poll.
    if (natWake >= 0) nat_->Wake();
    nat_->Expire();
    spent(kNat);
    if (friends_) {
      friends_->Poll(now);
      friends_->Pace();
    }
    spent(kFriends);
    if (presence_) presence_->Serve(entries, presenceFirst);
    spent(kPresence);
    const int64_t roundWallUs = RequestClockUs() - roundUs, roundCpu = ThreadCpuUs() - roundCpuUs;
    times_.Add(RequestTimes::kLoopRound, roundWallUs);
    times_.Add(RequestTimes::kLoopCpu, roundCpu);
    if (roundCpu >= kSlowRoundCpuUs) {
      std::string parts;
      for (int i = 0; i < kParts; ++i)
        if (partUs[i] >= 1000) parts += " " + std::string(kPartNames[i]) + " " + std::to_string(partUs[i] / 1000) + " ms";
      parts += "; " + std::to_string(browsed) + " browsing connections served, " +
               std::to_string(browse_->ListsBuilt() - builtBefore) + " lists built anew, " +
               std::to_string(browse_->OthersReads() - othersBefore) + " reads of other processes' listings";
      std::fprintf(stderr, "velvane-lobby: slow round: %lld ms processor, %lld ms wall:%s\n",
                   static_cast<long long>(roundCpu / 1000), static_cast<long long>(roundWallUs / 1000), parts.c_str());
    }
  }
}

}  // namespace vv::lobby
