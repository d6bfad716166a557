#pragma once

// The lobby's NAT negotiation on UDP B+1 and B+2. Each party of a
// negotiation sends INIT (cookie, its index 0 or 1, its private address)
// from its game socket to both sockets; once both indexes of a cookie are
// known the service sends each party CONNECT with the other's address as
// the server saw it, from the socket the party wrote to. A party repeats
// INIT until CONNECT comes, so a lost CONNECT is answered again.
//
// The parties wait in memory, a bounded table (one address's flood of
// made-up INITs pushes out only its own oldest), and two parties that
// reach one process pair there without the store. A cookie this lobby
// handed out (a browser asked for it for a listed host: Vouch) proves its
// parties: only those are kept in the store, so the two parties may reach
// different server processes on one database. A process that vouches a
// cookie or stores a party announces the cookie; the others then store
// and answer their parties of it. The store is written and read on a
// store worker's lane: a party whose partner only the store knows is
// answered when the look-up comes back. An announcement the store could
// not send (its connection was down) is kept and sent again, with the
// cookie's rows not stored yet, until the connection is back; and a
// party of a proved cookie that still waits for its partner announces
// the cookie again as it repeats its INIT, so that a process that missed
// the announcements while its own connection was down hears them.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "LobbyStore.h"
#include "StoreWorker.h"
#include "platform/Sockets.h"

namespace vv::lobby {

class NatNegotiationService {
 public:
  // Parties waiting, at most this many (and this many from one address),
  // each this long after its last INIT.
  static constexpr size_t kMaxWaiting = 4096;
  static constexpr size_t kMaxWaitingPerAddress = 64;
  static constexpr int64_t kWaitMs = 30000;
  // Cookies handed out, remembered this long, at most this many.
  static constexpr size_t kMaxVouched = 16384;
  static constexpr int64_t kVouchedMs = 60000;
  // Rows older than this are removed from the store, at most once a
  // minute.
  static constexpr int64_t kRowLifeSeconds = 120;
  // Announcements that failed go again this often; a waiting party's
  // cookie is announced again at most this often.
  static constexpr int64_t kAnnounceRetryMs = 500;
  static constexpr int64_t kReannounceMs = 2000;

  // Sends one datagram from NAT socket 0 (B+1) or 1 (B+2).
  using Send = std::function<void(int server, const platform::Ipv4Endpoint& to, const std::vector<unsigned char>& bytes)>;
  using Clock = std::function<int64_t()>;  // milliseconds

  // Store work runs on `worker` (null: at once on `store`).
  NatNegotiationService(LobbyStore& store, Send send, Clock clock = nullptr, StoreWorker* worker = nullptr);

  // One datagram that NAT socket `server` received; anything but a
  // well-formed INIT is dropped.
  void Receive(int server, const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from);
  // A cookie this lobby handed out: its parties are proved (and every
  // other process is told).
  void Vouch(uint32_t cookie);
  // What another process announced (the store's wake socket turned
  // readable), and the forgetting of old parties.
  void Wake();
  void Expire();
  // The descriptor to poll for announcements, or -1.
  int WakeSocket() { return store_.NatWakeSocket(); }
  // Parties not answered yet.
  size_t Waiting() const;

 private:
  // A party as one NAT socket heard it.
  using Key = std::tuple<uint32_t, uint8_t, int>;  // cookie, index, server
  struct Party {
    platform::Ipv4Endpoint from;
    platform::Ipv4Endpoint privateAddress;
    int64_t sinceMs = 0;  // its last INIT
    bool stored = false;  // its row is in the store as it stands
    bool answered = false;
    bool announced = false;  // its cookie was announced while it waited
    int64_t announcedMs = 0;
  };
  // The cookie's other party as heard here, or from the store when the
  // cookie is proved; false when neither knows it.
  bool Partner(uint32_t cookie, uint8_t index, platform::Ipv4Endpoint* seen);
  // Stores the cookie's parties heard here that are not stored yet, then
  // tells the other processes (always when `announce`, else when a party
  // was stored).
  // `failedSinceMs`: when its announcement first failed (a retry).
  void Store(uint32_t cookie, bool announce, int64_t failedSinceMs = -1);
  // Asks the store for a party on the worker; its answer comes back to
  // `found_` and the cookie's parties are answered.
  void LookUp(uint32_t cookie, uint8_t index);
  // Sends CONNECT to every party of the cookie not answered yet whose
  // partner is known.
  void Answer(uint32_t cookie);
  void Remember(uint32_t cookie);
  // Stores and announces again the cookies whose announcement failed.
  void RetryAnnouncements(int64_t now);
  bool Vouched(uint32_t cookie) const { return vouched_.count(cookie) != 0; }
  void Drop(std::map<Key, Party>::iterator it);
  int64_t Now() const;

  LobbyStore& store_;
  Send send_;
  Clock clock_;
  std::unique_ptr<StoreWorker> ownWorker_;
  StoreWorker& worker_;
  // Parties the store gave (cookie, index), with when; and those asked.
  struct Found {
    platform::Ipv4Endpoint seen;
    int64_t sinceMs = 0;
  };
  std::map<std::pair<uint32_t, uint8_t>, Found> found_;
  std::set<std::pair<uint32_t, uint8_t>> lookingUp_;
  bool answering_ = false;  // inside Answer: a look-up's answer does not answer again
  std::map<Key, Party> parties_;
  std::map<uint32_t, size_t> perAddress_;
  std::map<uint32_t, int64_t> vouched_;                // cookie, when
  std::deque<std::pair<uint32_t, int64_t>> vouchedOrder_;  // oldest first
  int64_t lastForgetMs_ = 0;
  // Cookies whose announcement failed, with when it first did.
  std::map<uint32_t, int64_t> unannounced_;
  int64_t lastRetryMs_ = 0;
};

}  // namespace vv::lobby
