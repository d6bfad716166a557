#pragma once

// A session and a performer's recordings made by hand for the race data
// exchange: what one machine sends is kept, and what a watcher is handed.
// The tests and the fuzz target share them.

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "core/BitStream.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "net/race/RaceDataLink.h"
#include "net/race/StuntRecordings.h"
#include "net/transport/NetStateStream.h"

namespace vv {

using Bytes = std::vector<uint8_t>;

// What one machine's data exchange sends, and the session it sees.
class FakeLink : public RaceDataLink {
 public:
  struct Sent {
    bool reliable;
    int32_t peer;  // -1: to all but the excluded
    Bytes record;
    std::vector<int32_t> excluded;
  };

  PlayerInfo records[kMaxRacePlayers] = {};
  // Network id -> the peer id of its replicated player.
  std::vector<std::pair<int32_t, int32_t>> replicated;
  std::vector<int32_t> sessionPeers;
  int32_t hostPeer = -1;
  bool inLobby = false;
  // The heap turns low once this many records have gone (-1 never).
  int heapLowAfter = -1;
  std::vector<Sent> sent;
  std::vector<std::pair<int32_t, net::NetStateStream*>> streams;
  // Performer's number and car time of each car keyframe received.
  std::vector<std::pair<int32_t, int32_t>> carTimes;
  std::vector<int32_t> posted;

  bool IsPrimary(const Player& p) const override { return Record(p) && Record(p)->Primary != 0; }
  int32_t RecordPeerId(const Player& p) const override { return Record(p) ? Record(p)->PeerId : -1; }
  int32_t OwnerPeerId(const Player& p) const override {
    for (auto [id, peer] : replicated)
      if (id == p.networkId) return peer;
    return -1;
  }
  int32_t HostPeerId() const override { return hostPeer; }
  void SessionPeerIds(std::vector<int32_t>& out) const override {
    out.insert(out.end(), sessionPeers.begin(), sessionPeers.end());
  }
  bool FirstLocalPlayerInLobby() const override { return inLobby; }
  bool IsNetworkHeapLow() override { return heapLowAfter >= 0 && int(sent.size()) >= heapLowAfter; }
  std::recursive_mutex& TransportLock() override { return lock; }
  void SendUnreliable(int32_t peer, const uint8_t* record) override {
    sent.push_back({false, peer, Bytes(record, record + 2 + record[1]), {}});
  }
  void SendReliableToAllExcept(const uint8_t* record, const std::vector<int32_t>& excluded) override {
    sent.push_back({true, -1, Bytes(record, record + 2 + record[1]), excluded});
  }
  void AddStream(int32_t peer, net::NetStateStream& s) override { streams.emplace_back(peer, &s); }
  void RemoveStream(int32_t peer, net::NetStateStream& s) override {
    std::erase(streams, std::pair<int32_t, net::NetStateStream*>{peer, &s});
  }
  void CarKeyframeReceived(const Player& p, int32_t ms) override { carTimes.emplace_back(p.playerNumber, ms); }
  void Post(int32_t id, int32_t) override { posted.push_back(id); }

  std::vector<int> SentTypes() const {
    std::vector<int> types;
    for (const Sent& s : sent) types.push_back(s.record[0]);
    return types;
  }
  std::recursive_mutex lock;

 private:
  const PlayerInfo* Record(const Player& p) const {
    return p.playerNumber >= 1 && p.playerNumber <= kMaxRacePlayers ? &records[p.playerNumber - 1] : nullptr;
  }
};

// A performer's recordings as queues of byte strings, and what a watcher
// was handed.
class FakeRecordings : public StuntRecordings {
 public:
  bool recording = true;
  std::deque<Bytes> driverKeyframes, objectFrames, events, carKeyframes;
  std::vector<Bytes> carIn, driverIn, objectsIn, eventsIn;

  bool Recording(Player&) override { return recording; }
  bool NextDriverKeyframe(Player&, BitStream& out) override { return Take(driverKeyframes, out); }
  bool NextObjectFrame(BitStream& out) override { return Take(objectFrames, out); }
  bool NextRaceEvent(uint8_t out[kEventBytes]) override {
    if (events.empty()) return false;
    std::memcpy(out, events.front().data(), kEventBytes);
    events.pop_front();
    return true;
  }
  bool NextCarKeyframe(Player&, BitStream& out) override { return Take(carKeyframes, out); }
  bool AppendCarKeyframe(Player&, BitStream& in, int32_t& carTimeMs) override {
    carIn.push_back(Rest(in));
    carTimeMs = int32_t(carIn.size()) * 200;
    return true;
  }
  void AppendDriverKeyframe(Player&, BitStream& in) override { driverIn.push_back(Rest(in)); }
  void AppendObjectFrame(BitStream& in) override { objectsIn.push_back(Rest(in)); }
  bool AppendRaceEvent(const uint8_t e[kEventBytes]) override {
    eventsIn.emplace_back(e, e + kEventBytes);
    return true;
  }

 private:
  static bool Take(std::deque<Bytes>& queue, BitStream& out) {
    if (queue.empty()) return false;
    out.WriteBits(queue.front().data(), uint32_t(queue.front().size() * 8));
    queue.pop_front();
    return true;
  }
  static Bytes Rest(BitStream& in) { return Bytes(in.Data(), in.Data() + in.UsedBytes()); }
};

}  // namespace vv
