/*
 * Runs browsing requests over one non-blocking TCP connection, opened on demand. Requests are
 * queued as frames in out_, and pending_ notes the kind of answer each one expects, in order;
 * updates_ holds the addresses for the update requests among them. Think does the socket work: it
 * flushes out_, reads into in_, and hands whole frames to HandleFrame, which matches them against
 * the front of pending_, updates the server list and fires the callback. The three queues must
 * move in step, or a good answer is taken for an unasked one and the connection is dropped.
 */
#include "platform/matchmaking/ServerBrowser.h"

#include <algorithm>
#include <cstdlib>

#include "platform/matchmaking/MatchmakingKit.h"

namespace vv::platform {

namespace l = lobby;

void BrowserServer::Take(const l::ServerEntry& entry, bool full) {
  // A listing's entry carries some keys, an update all of them: keys seen
  // before stay unless the new entry has them.
  for (const l::KeyValue& k : entry.keys) {
    auto it = std::find_if(entry_.keys.begin(), entry_.keys.end(), [&](const l::KeyValue& o) { return o.id == k.id; });
    if (it != entry_.keys.end()) {
      it->value = k.value;
    } else {
      entry_.keys.push_back(k);
    }
  }
  entry_.publicAddress = entry.publicAddress;
  entry_.hasPrivate = entry.hasPrivate;
  entry_.privateAddress = entry.privateAddress;
  entry_.direct = entry.direct;
  basic_ = true;
  // Once full, a server stays full: a later listing with fewer keys does not remove the values it
  // already has.
  full_ = full_ || full;
}

// An id of 0 counts as no key, so such a name finds nothing.
const std::string* BrowserServer::Find(const char* name) const {
  const int id = l::ReportedKeyId(name);
  for (const l::KeyValue& k : entry_.keys)
    if (id && k.id == id) return &k.value;
  return nullptr;
}

const char* BrowserServer::KeyText(const char* name, const char* fallback) const {
  const std::string* v = Find(name);
  // The pointer leads into the stored value, so it must not be kept past the next Take or the
  // server's removal.
  return v ? v->c_str() : fallback;
}

int BrowserServer::KeyInt(const char* name, int fallback) const {
  const std::string* v = Find(name);
  // The fallback is for a missing key only: text without a leading number gives 0, and "12abc"
  // gives 12.
  return v ? int(std::strtol(v->c_str(), nullptr, 10)) : fallback;
}

ServerBrowser::ServerBrowser(const KitSocketCalls& calls, const Ipv4Endpoint& master, std::string queriedGame,
                             Callback callback)
    : calls_(calls), master_(master), game_(std::move(queriedGame)), callback_(std::move(callback)) {}

ServerBrowser::~ServerBrowser() { Disconnect(); }

ServerBrowser::State ServerBrowser::GetState() const {
  // An open listing outranks an open update wherever it stands in the queue. Waiting for the own
  // address alone still counts as connected.
  if (socket_ == kNoSocket) return kDisconnected;
  if (std::find(pending_.begin(), pending_.end(), kPendingList) != pending_.end()) return kListing;
  if (std::find(pending_.begin(), pending_.end(), kPendingUpdate) != pending_.end()) return kUpdating;
  return kConnected;
}

bool ServerBrowser::Connect() {
  // Lets each request call Connect first: an open connection and its queues are left as they are.
  // True means the connection was begun, not that it is up; a failure shows later in Think.
  if (socket_ != kNoSocket) return true;
  if (master_.address == 0) return false;
  socket_ = calls_.socket(kAfInet, kSockStream, 0);
  if (socket_ == kNoSocket) return false;
  uint8_t address[kSockAddrSize];
  EndpointToSockAddr(master_, address);
  // A non-blocking connect is still under way when it returns; the
  // sends wait for it.
  calls_.connect(socket_, address, kSockAddrSize);
  in_.clear();
  out_.clear();
  pending_.clear();
  updates_.clear();
  // Every connection learns this machine's address as the master sees it.
  Queue(l::WriteFrame(l::kFrameOwnAddressRequest, {}), true, kPendingOwnAddress);
  return true;
}

void ServerBrowser::Disconnect() {
  if (socket_ != kNoSocket) calls_.closeSocket(socket_);
  socket_ = kNoSocket;
  // Open questions are forgotten without a callback, so a caller that must report them has to look
  // at pending_ first.
  pending_.clear();
  updates_.clear();
  out_.clear();
  in_.clear();
}

void ServerBrowser::Queue(const std::vector<unsigned char>& frame, bool answered, Pending kind) {
  out_.insert(out_.end(), frame.begin(), frame.end());
  // A request without an answer, such as a NAT cookie, must not enter pending_, or the next answer
  // would be checked against the wrong kind.
  if (answered) pending_.push_back(kind);
}

int ServerBrowser::ListServers(const std::vector<int>& keys, const std::string& filter) {
  if (!Connect()) return 1;
  l::ListRequest r;
  r.game = game_;
  r.filter = filter;
  // ReadListRequest refuses the whole request over one unreportable key or too many, so both are
  // filtered here.
  for (int k : keys)
    if (l::IsReportableKey(k) && r.keys.size() < l::kMaxRequestedKeys) r.keys.push_back(uint8_t(k));
  Queue(l::WriteListRequest(r), true, kPendingList);
  return 0;
}

int ServerBrowser::UpdateServer(BrowserServer* server) {
  if (!server || !Connect()) return 1;
  Queue(l::WriteServerRequest(l::kFrameUpdateRequest, {game_, server->entry_.publicAddress, 0}), true, kPendingUpdate);
  // One address goes in for each kPendingUpdate. It is kept instead of the pointer because the
  // server may be removed before the answer comes.
  updates_.push_back(server->entry_.publicAddress);
  return 0;
}

int ServerBrowser::AddServer(const char* dotted, uint16_t port) {
  Ipv4Endpoint e;
  bool hasPort = false;
  // Text that carries its own port is refused, since the port is a separate argument.
  if (!dotted || !ParseIpv4(dotted, &e, &hasPort) || hasPort) return 1;
  const l::HostAddress at{e.address, HostToNet16(port)};
  BrowserServer* server = FindServer(at);
  // A new entry is in the list before its values arrive; until then HasBasicKeys is false.
  if (!server) server = AddEntry(at);
  return server ? UpdateServer(server) : 1;
}

void ServerBrowser::RemoveServer(BrowserServer* server) {
  // This frees the server, so pointers to it end here. An update still open for it stays queued,
  // and its answer is then skipped.
  std::erase_if(servers_, [server](const std::unique_ptr<BrowserServer>& s) { return s.get() == server; });
}

int ServerBrowser::SendNatCookie(const char* dotted, uint16_t port, uint32_t cookie) {
  Ipv4Endpoint e;
  bool hasPort = false;
  if (!dotted || !ParseIpv4(dotted, &e, &hasPort) || hasPort || !Connect()) return 1;
  Queue(l::WriteServerRequest(l::kFrameNatCookieRequest, {game_, {e.address, HostToNet16(port)}, cookie}), false);
  return 0;
}

void ServerBrowser::Halt() { Disconnect(); }

void ServerBrowser::ClearList() { servers_.clear(); }

BrowserServer* ServerBrowser::Server(int index) const {
  return index >= 0 && size_t(index) < servers_.size() ? servers_[size_t(index)].get() : nullptr;
}

BrowserServer* ServerBrowser::FindServer(const l::HostAddress& at) const {
  for (const auto& s : servers_)
    if (s->entry_.publicAddress == at) return s.get();
  return nullptr;
}

BrowserServer* ServerBrowser::AddEntry(const l::HostAddress& at) {
  if (servers_.size() >= kMaxServers) return nullptr;
  // Held by pointer, so a server keeps its address when the vector grows.
  servers_.push_back(std::make_unique<BrowserServer>());
  servers_.back()->entry_.publicAddress = at;
  return servers_.back().get();
}

void ServerBrowser::Fire(int event, BrowserServer* server) {
  if (callback_) callback_(*this, event, server);
}

// Returns false only for a real socket error. If 60 of 100 bytes are taken, those 60 are erased
// and the rest is tried again or kept for a later Think.
bool ServerBrowser::Flush() {
  while (!out_.empty()) {
    const int sent = calls_.send(socket_, out_.data(), int(out_.size()), 0);
    if (sent < 0) {
      const int error = calls_.lastError(socket_);
      // Still connecting, or the socket's buffer is full: later.
      return error == kErrWouldBlock || error == kErrNotConnected || error == 10036 || error == 10037;
    }
    out_.erase(out_.begin(), out_.begin() + sent);
  }
  return true;
}

bool ServerBrowser::Read() {
  unsigned char buffer[4096];
  // At most 16 reads of 4096 bytes, 65536 in all, so a long answer cannot hold up the caller's
  // frame.
  for (int i = 0; i < kReadsPerThink && socket_ != kNoSocket; ++i) {
    const int got = calls_.recv(socket_, buffer, sizeof buffer, 0);
    // Zero bytes means the master closed the connection.
    if (got == 0) return false;
    if (got < 0) {
      const int error = calls_.lastError(socket_);
      return error == kErrWouldBlock || error == kErrNotConnected || error == 10036 || error == 10037;
    }
    in_.insert(in_.end(), buffer, buffer + got);
    // A read may end inside a frame. With 30 bytes and a first frame of 20, used becomes 20 and
    // the other 10 wait in in_ for the next read.
    size_t used = 0;
    for (;;) {
      l::FrameView frame;
      const l::FrameStatus status = l::ReadFrame(in_.data() + used, in_.size() - used, &frame);
      if (status == l::kFrameTooLong) return false;
      if (status == l::kFrameIncomplete) break;
      used += frame.frameBytes;
      if (!HandleFrame(frame)) return false;
      // Disconnect has emptied in_, so used no longer fits it and the erase below must not run.
      if (socket_ == kNoSocket) return true;  // a completed listing ended it
    }
    in_.erase(in_.begin(), in_.begin() + long(used));
  }
  return true;
}

bool ServerBrowser::HandleFrame(const l::FrameView& frame) {
  // Answers come in the order of the requests; one that answers nothing
  // asked ends the connection.
  auto take = [this](Pending kind) {
    if (pending_.empty() || pending_.front() != kind) return false;
    pending_.pop_front();
    return true;
  };
  switch (frame.type) {
    case l::kFrameOwnAddress: {
      l::HostAddress a;
      if (!l::ReadAddressFrame(frame, l::kFrameOwnAddress, &a) || !take(kPendingOwnAddress)) return false;
      ownAddress_ = a;
      break;
    }
    case l::kFrameServerEntry: {
      l::ServerEntry e;
      // The listing stays at the front of pending_, because many entries answer one request; only
      // kFrameListComplete takes it off.
      if (pending_.empty() || pending_.front() != kPendingList || !l::ReadServerEntry(frame, &e)) return false;
      BrowserServer* s = FindServer(e.publicAddress);
      const bool added = !s;
      if (!s) s = AddEntry(e.publicAddress);
      // With the list at kMaxServers a new game is skipped, and the connection goes on.
      if (!s) break;
      s->Take(e, false);
      Fire(added ? kAdded : kUpdated, s);
      break;
    }
    case l::kFrameListComplete:
      if (frame.fieldBytes != 0 || !take(kPendingList)) return false;
      // Fired before the idle check, so a callback that asks for another listing or update keeps
      // this connection in use.
      Fire(kQueryComplete, nullptr);
      // A completed listing ends the connection, so a caller that lists
      // again when the browser is idle waits for its own timer.
      if (pending_.empty()) Disconnect();
      break;
    case l::kFrameServerFull: {
      l::ServerEntry e;
      if (!l::ReadServerEntry(frame, &e) || updates_.empty() || !take(kPendingUpdate)) return false;
      // The server is looked up by the address that was asked for, not by the one in the answer.
      const l::HostAddress asked = updates_.front();
      updates_.pop_front();
      BrowserServer* s = FindServer(asked);
      if (!s) break;  // removed meanwhile
      s->Take(e, true);
      Fire(kUpdated, s);
      break;
    }
    case l::kFrameUpdateFailed: {
      l::HostAddress a;
      if (!l::ReadAddressFrame(frame, l::kFrameUpdateFailed, &a) || updates_.empty() || !take(kPendingUpdate))
        return false;
      updates_.pop_front();
      // Only the event is fired; the entry stays in the list until RemoveServer or ClearList.
      if (BrowserServer* s = FindServer(a)) Fire(s->HasBasicKeys() ? kRemoved : kUpdateFailed, s);
      break;
    }
    case l::kFrameBrowseError: {
      uint8_t kind;
      std::string message;
      if (!l::ReadBrowseError(frame, &kind, &message) || pending_.empty()) return false;
      // An error answers the oldest question of whatever kind, so an update's address must go with
      // it. The connection stays open.
      if (pending_.front() == kPendingUpdate && !updates_.empty()) updates_.pop_front();
      pending_.pop_front();
      failed_ = true;
      Fire(kError, nullptr);
      break;
    }
    default:
      return false;
  }
  return true;
}

int ServerBrowser::Think() {
  failed_ = false;
  if (socket_ == kNoSocket) return 0;
  if (!Flush() || !Read()) {
    // A lost connection with questions open is an error; one the master
    // closed while idle is not.
    const bool open = !pending_.empty();
    // Must come after open is read, since Disconnect empties pending_.
    Disconnect();
    if (open) {
      failed_ = true;
      Fire(kError, nullptr);
    }
  }
  return failed_ ? 1 : 0;
}

}  // namespace vv::platform
