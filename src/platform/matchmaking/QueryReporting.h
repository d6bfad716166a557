#pragma once

// The kit's query and reporting: a hosting game's side. It heartbeats the
// game's key values to the master every 15 s, and at once (at most once a
// second) after the game says its state changed; it answers the master's
// challenges with the keyed hash, tells the game the address the master
// saw, and hands it the NAT cookies and the add-error the master sends.
// Its datagrams leave through the kit's send hook (the game's socket);
// what comes back is taken only from the master's address.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Sockets.h"
#include "platform/matchmaking/QueryReportWire.h"

namespace vv::platform {

// What a key callback writes: one value, as text or as an integer.
class KeyBuffer {
 public:
  void AddText(const char* text) { value_ = text ? text : ""; }
  void AddInt(int64_t value) { value_ = std::to_string(value); }
  const std::string& Value() const { return value_; }
  void Clear() { value_.clear(); }

 private:
  std::string value_;
};

class QueryReporting {
 public:
  static constexpr int64_t kHeartbeatMs = 15000;
  static constexpr int64_t kChangedGapMs = 1000;
  static constexpr int kRecentHeartbeats = 4;

  // The game's callbacks; the player and team ones have nothing to report
  // in this game and are left out.
  struct Callbacks {
    std::function<void(int key, KeyBuffer& out)> serverKey;
    std::function<void(std::vector<int>* keys)> keyList;  // server keys
    std::function<void(int code, const std::string& message)> addError;
    std::function<void(uint32_t cookie)> natRequest;
    // The address (network order) and port (host order) the master saw.
    std::function<void(uint32_t address, uint16_t port)> publicAddress;
  };
  using Send = std::function<int(const unsigned char* bytes, int length, const uint8_t address[16])>;
  using Clock = std::function<int64_t()>;  // milliseconds

  enum StartResult { kStarted = 0, kNoMaster = 1, kBadGame = 2 };

  QueryReporting(Send send, Clock clock);

  // Starts reporting under a new random instance key; the first heartbeat
  // leaves at the next Think.
  int Start(const Ipv4Endpoint& master, const std::string& gameName, const std::string& secretKey,
            Callbacks callbacks);
  void SetNatRequestCallback(std::function<void(uint32_t)> callback) { callbacks_.natRequest = std::move(callback); }
  void SetPublicAddressCallback(std::function<void(uint32_t, uint16_t)> callback) {
    callbacks_.publicAddress = std::move(callback);
  }
  // The addresses (network order) reported as the host's private ones.
  void SetPrivateAddresses(std::vector<lobby::HostAddress> addresses) { privates_ = std::move(addresses); }
  // A test option: reports carry no private address, so that two games on
  // one machine look as if they were behind different NATs and a joiner
  // negotiates. Also set by the environment variable
  // VELVANE_KIT_HIDE_PRIVATE_ADDRESS=1.
  void HidePrivateAddresses(bool hide) { hidePrivates_ = hide; }
  bool PrivateAddressesHidden() const { return hidePrivates_; }
  void StateChanged() { changed_ = true; }
  // Heartbeats when due.
  void Think();
  // Tells the master to drop the listing at once (when it was listed) and
  // ends reporting.
  void Stop();
  bool Running() const { return running_; }
  bool Listed() const { return listed_; }
  uint32_t Instance() const { return instance_; }

  // A datagram of the service; anything not from the master is dropped.
  void OnDatagram(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from);

 private:
  struct Sent {
    uint32_t seq = 0;
    lobby::Mac digest{};
    lobby::Challenge challenge{};
    bool answered = false;
  };
  void SendHeartbeat(int64_t now);
  void SendBytes(const std::vector<unsigned char>& bytes);
  Sent* FindSent(uint32_t seq);

  Send send_;
  Clock clock_;
  Callbacks callbacks_;
  Ipv4Endpoint master_;
  std::string game_, key_;
  std::vector<lobby::HostAddress> privates_;
  bool hidePrivates_ = false;
  bool running_ = false;
  bool listed_ = false;
  bool changed_ = false;
  bool sentOnce_ = false;
  uint32_t instance_ = 0;
  uint32_t seq_ = 0;
  int64_t lastSentMs_ = 0;
  Sent recent_[kRecentHeartbeats];
  lobby::Challenge proof_{};
  bool haveProof_ = false;
  lobby::HostAddress seenAs_;
  bool seen_ = false;
};

}  // namespace vv::platform
