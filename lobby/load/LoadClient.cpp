#include "LoadClient.h"

#include "net/transport/DatagramHeader.h"
#include "platform/matchmaking/LobbyWire.h"
#include "platform/matchmaking/QueryReportWire.h"

namespace vv::lobby {

namespace p = platform;

namespace {

// A request or listing that takes this long is counted as failed.
constexpr int64_t kStepTimeoutMs = 30000;
// A heartbeat counted is answered within this long, or counts as lost.
constexpr int64_t kAnswerGraceMs = 1000;

// The server holds a few connections per address: the simulated players
// come from addresses of their own on the loopback network, a few each,
// as players from their homes do.
constexpr int kPlayersPerAddress = 2;
uint32_t SourceAddress(int index) {
  const uint32_t n = uint32_t(index / kPlayersPerAddress);
  return 0x7f010000u + (n & 0xFFFFu);  // 127.1.x.y
}

// Stream sockets bound to the player's address before they connect; the
// socket made is noted in *fd (while open).
p::KitSocketCalls SourceCalls(uint32_t source, int* fd) {
  p::KitSocketCalls calls = p::KitSocketCalls::Direct();
  calls.socket = [fd, direct = calls.socket](int family, int type, int protocol) {
    return *fd = direct(family, type, protocol);
  };
  calls.closeSocket = [fd, direct = calls.closeSocket](int s) {
    if (s == *fd) *fd = -1;
    return direct(s);
  };
  calls.connect = [source, direct = calls.connect](int s, const void* address, int length) {
    p::BindIpv4(p::SocketHandle(s), {p::HostToNet32(source), 0});
    return direct(s, address, length);
  };
  return calls;
}

p::PresenceSocketCalls PresenceCalls(uint32_t source, int* fd) {
  const p::KitSocketCalls kit = SourceCalls(source, fd);
  p::PresenceSocketCalls calls;
  calls.socket = kit.socket;
  calls.connect = kit.connect;
  calls.send = kit.send;
  calls.recv = kit.recv;
  calls.closeSocket = kit.closeSocket;
  calls.lastError = kit.lastError;
  return calls;
}

p::Ipv4Endpoint Loopback(uint16_t port) { return {p::HostToNet32(0x7f000001u), p::HostToNet16(port)}; }

// The filter the game's online list sends when nothing narrows it, for
// games of the game's own protocol.
std::string Filter() {
  return std::string("numplayers < maxplayers and gamever='") + net::kProtocolVersionText +
         "' and datachecksum='load' and password=0 and (gamemode='openwaiting' or gamemode='openplaying')";
}

}  // namespace

LoadClient::LoadClient(int index, const std::string& run, const LoadPorts& ports, const std::string& pins,
                       int64_t heartbeatMs, Vanish vanish, LoadFigures* figures)
    : index_(index), ports_(ports), heartbeatMs_(heartbeatMs), vanish_(vanish), figures_(figures) {
  nick_ = "L" + run + "n" + std::to_string(index);
  email_ = nick_ + "@load.test";
  password_ = "pw-" + nick_;
  calls_ = SourceCalls(SourceAddress(index), &browserFd_);
  presence_ = std::make_unique<p::PresenceClient>(PresenceCalls(SourceAddress(index), &presenceFd_), pins,
                                                  [this] { return now_; });
  presence_->SetServer("127.0.0.1", p::HostToNet32(0x7f000001u), ports_.presence);
}

LoadClient::~LoadClient() {
  browser_.reset();
  kit_.reset();
  if (socket_ != p::kNoSocket) p::CloseSocket(socket_);
}

void LoadClient::AddPollEntries(std::vector<pollfd>* entries) const {
  if (step_ == kDone) return;
  if (presenceFd_ >= 0) entries->push_back({presenceFd_, POLLIN, 0});
  if (socket_ != p::kNoSocket) entries->push_back({socket_, POLLIN, 0});
  if (browserFd_ >= 0 && browser_) entries->push_back({browserFd_, short(POLLIN | POLLOUT), 0});
}

void LoadClient::Fail(const std::string& what) {
  figures_->Error(what);
  Finish();
}

void LoadClient::Retry() {
  // Told to wait, as a player would be: the same step again a second on.
  ++figures_->retries;
  sent_ = false;
  retryAt_ = now_ + 1000;
}

void LoadClient::Finish() {
  step_ = kDone;
  if (kit_) kit_->Reporting().Stop();
  // Often called from inside one of these objects' own callbacks: they are
  // destroyed at the start of the next turn, not under their own feet.
  retiredBrowser_ = std::move(browser_);
  retiredPresence_ = std::move(presence_);
}

void LoadClient::Work(int64_t now) {
  now_ = now;
  retiredBrowser_.reset();
  retiredPresence_.reset();
  if (step_ == kDone) return;
  if (presence_) presence_->Process();
  if (kit_) {
    ReadReports();
    kit_->Reporting().Think();
  }
  if (browser_) browser_->Think();
  if (step_ == kDone) return;
  if (sent_ && now - stepStart_ > kStepTimeoutMs && step_ != kHeartbeating) {
    static const char* const names[] = {"account: no answer", "login: no answer", "listing: never listed",
                                        "browse: no answer", "result: no answer"};
    return Fail(names[step_]);
  }
  if (sent_ || now < retryAt_) return;
  sent_ = true;
  stepStart_ = now;
  switch (step_) {
    case kCreating:
      // The account's first profile; the log-in proves the password again.
      if (presence_->NewUser(nick_, email_, password_, false, [this](int result, int32_t, const std::string&) {
            if (result == kGpLoginTooManyAttempts) return Retry();
            if (result != 0) return Fail("account: code " + std::to_string(result));
            step_ = kLoggingIn;
            sent_ = false;
          }) != 0)
        Fail("account: not sent");
      break;
    case kLoggingIn:
      if (presence_->Connect(nick_, email_, kSecretPassword, password_, false,
                             [this](int result, int32_t profile, const std::string&) {
                               if (result == kGpLoginTooManyAttempts) return Retry();
                               if (result != 0) return Fail("login: code " + std::to_string(result));
                               profile_ = profile;
                               ++figures_->logins;
                               figures_->loginSeconds = now_ / 1000.0;
                               StartReporting();
                             }) != 0)
        Fail("login: not sent");
      else if (vanish_ == kDuringLogin) {
        presence_->Process();
        Finish();  // the connection closes with the log-in in flight
      }
      break;
    default:
      break;
  }
}

void LoadClient::StartReporting() {
  step_ = kListing;
  stepStart_ = now_;
  socket_ = p::UdpSocket(false, false);
  p::Ipv4Endpoint at;
  if (socket_ == p::kNoSocket || !p::BindIpv4(socket_, {p::HostToNet32(SourceAddress(index_)), 0}) ||
      !p::LocalEndpoint(socket_, &at))
    return Fail("reporting: no socket");
  kit_ = std::make_unique<p::MatchmakingKit>(p::KitSocketCalls::Direct(), p::HostLookup::SystemResolver,
                                             [this] { return now_; });
  kit_->SetLobby("127.0.0.1", ports_.queryReport);
  kit_->SetServiceAddress(p::MatchmakingKit::kQueryReportMaster, "127.0.0.1");
  kit_->SetQueryReportHook([this](const unsigned char* b, int n, const uint8_t a[16]) {
    p::Ipv4Endpoint to;
    p::SockAddrToEndpoint(a, 16, &to);
    // Counted while each has a second at least to be answered before the
    // client finishes.
    Heartbeat h;
    if (step_ == kHeartbeating && figures_->heartbeatsOpen && now_ - stepStart_ < heartbeatMs_ - kAnswerGraceMs &&
        ReadHeartbeat(b, size_t(n), &h)) {
      ++figures_->heartbeats;
      if (firstCounted_ == 0) firstCounted_ = h.seq;
      lastCounted_ = h.seq;
    }
    return p::SendToEndpoint(socket_, b, n, to);
  });
  p::QueryReporting::Callbacks c;
  c.keyList = [](std::vector<int>* ids) {
    for (int id : {1, 3, 8, 10, 11, 19, 101, 124, kKeySessionId, kKeyProfiles}) ids->push_back(id);
  };
  c.serverKey = [this](int id, p::KeyBuffer& out) {
    switch (id) {
      case 1: out.AddText(nick_.c_str()); break;
      case 3: out.AddText(net::kProtocolVersionText); break;
      case 8: out.AddInt(1); break;
      case 10: out.AddInt(8); break;
      case 11: out.AddText("openwaiting"); break;
      case 19: out.AddInt(0); break;
      case 101: out.AddInt(-index_ - 1); break;
      case 124: out.AddText("load"); break;
      // This player's own session, which its race result names.
      case kKeySessionId: out.AddInt(index_ + 1); break;
      case kKeyProfiles: out.AddInt(profile_); break;
      default: break;
    }
  };
  c.addError = [this](int code, const std::string&) { Fail("reporting: add error " + std::to_string(code)); };
  if (kit_->StartQueryReporting(kGameName, kGameKey, c) != 0) return Fail("reporting: not started");
  kit_->Reporting().SetPrivateAddresses({{at.address, at.port}});
  if (vanish_ == kWhileReporting) {
    // Gone without a stop: the server forgets the game when its heartbeats end.
    kit_->Reporting().Think();
    kit_.reset();
    p::CloseSocket(socket_);
    socket_ = p::kNoSocket;
    Finish();
  }
}

void LoadClient::ReadReports() {
  for (int i = 0; i < 4 && socket_ != p::kNoSocket; ++i) {
    unsigned char b[2048];
    p::Ipv4Endpoint from;
    const int n = p::RecvFromEndpoint(socket_, b, sizeof b, &from);
    if (n <= 0) break;
    // Only the answers to heartbeats counted above (one sent before the
    // count began may be answered after it).
    ChallengeDatagram c;
    if (step_ == kHeartbeating && figures_->heartbeatsOpen && firstCounted_ != 0 &&
        ReadChallenge(b, size_t(n), &c) && c.seq >= firstCounted_ && c.seq <= lastCounted_)
      ++figures_->answered;
    kit_->ParseQueryReport(b, size_t(n), from);
  }
  if (step_ == kListing && kit_ && kit_->Reporting().Listed()) {
    ++figures_->listed;
    StartBrowsing();
  } else if (step_ == kListing && now_ - stepStart_ > kStepTimeoutMs) {
    Fail("listing: never listed");
  }
  if (step_ == kHeartbeating && kit_ && figures_->heartbeatsOpen) {
    if (lastChange_ == 0) stepStart_ = now_;
    if (now_ - lastChange_ >= 1000) {
      // The game's state changes each second: the kit heartbeats at once.
      kit_->Reporting().StateChanged();
      lastChange_ = now_;
    }
    if (now_ - stepStart_ >= heartbeatMs_) {
      ++figures_->finished;
      Finish();
    }
  }
}

void LoadClient::StartBrowsing() {
  step_ = kBrowsing;
  stepStart_ = now_;
  browser_ = std::make_unique<p::ServerBrowser>(
      calls_, Loopback(ports_.browsing), kGameName,
      [this](p::ServerBrowser&, int event, p::BrowserServer*) {
        if (step_ != kBrowsing) return;
        if (event == p::ServerBrowser::kError) return Fail("browse: error");
        if (event != p::ServerBrowser::kQueryComplete) return;
        ++figures_->lists;
        figures_->listMs.push_back(double(now_ - stepStart_));
        step_ = kReporting;
        stepStart_ = now_;
        // A race of this client's game ends: its result for the ladder.
        if (presence_->ReportResult(uint32_t(index_ + 1), uint32_t(1000 + index_), uint8_t(1 + index_ % 8),
                                    uint16_t(10 - index_ % 8), [this](int result, const std::string&) {
                                      if (result != 0) return Fail("result: code " + std::to_string(result));
                                      ++figures_->results;
                                      step_ = kHeartbeating;
                                      stepStart_ = now_;
                                      lastChange_ = 0;
                                    }) != 0)
          Fail("result: not sent");
      });
  if (browser_->ListServers({1, 8, 10, 11}, Filter()) != 0) return Fail("browse: not sent");
  if (vanish_ == kDuringListing) {
    browser_->Think();
    Finish();
  }
}

}  // namespace vv::lobby
