#pragma once

// What a network race exchanges with the other machines while it runs.
// Every machine simulates its own participants and shows the others from
// what they send: in ordinary races the newest car state of each local
// participant (a state stream on the connection of every other racing
// machine) and, at most every 500 ms of race time, its lights and damage;
// in stunt races the performer's recordings (driver and car keyframes, the
// props' frames in chunks, the race events), reliably to the racing
// machines, paused while the network heap runs low and resumed from where
// they stopped.
//
// What arrives is routed to the participants (OnPeerMessage). Nothing a
// peer sends is taken on trust: a record must have its exact length, name
// a participant, and come from the machine that owns the participant (or
// the performer, for the stunt streams); a props frame that would overflow
// the receive buffer is dropped whole.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "game/GameMessages.h"
#include "net/race/RaceStreams.h"

namespace vv {

class Player;
class RaceDataLink;
class RaceSession;
class StuntRecordings;
struct EjectionMessage;

class NetworkRaceData {
 public:
  // Record types of the race.
  static constexpr uint8_t kCarState = 103, kLights = 104, kDriverEjected = 107,
                           kRagdollRemoved = 108, kWheelDetached = 109, kCarKeyframe = 110,
                           kDriverKeyframe = 111, kObjectChunk = 112, kRaceEvent = 113, kTurnOver = 114;
  static constexpr int32_t kLightIntervalMs = 500;
  // Payload bytes of the light record: the index, four reserved bytes and
  // fifteen of lights and damage.
  static constexpr uint8_t kLightsLength = 20;
  static constexpr int32_t kTurnOverMessage = msg::kNextPlayerLeft;

  NetworkRaceData(RaceSession& race, RaceDataLink& link, StuntRecordings& recordings);
  virtual ~NetworkRaceData();
  NetworkRaceData(const NetworkRaceData&) = delete;
  NetworkRaceData& operator=(const NetworkRaceData&) = delete;

  // At the race's start (not a replay): outside single focus the local
  // participants' state streams go to every remote primary player's
  // machine.
  void Start();
  void UnregisterStateStreams();
  // The race's stop: remote cars leave the world and the state streams
  // are unregistered.
  void Stop();

  // The sending side, each frame once the race has begun, under the
  // transport's lock. Once the first local player is back in the lobby the
  // race is over for this machine (LeftRace): the remote cars leave the
  // world, the streams are unregistered and nothing more is sent.
  void ExchangeData();
  bool LeftRace() const { return leftRace_; }
  // One whole record ([type][length][payload]) from a peer, of the types
  // from 103 to 114 (the race-begin record is the race's own).
  void OnPeerMessage(const uint8_t* record, int32_t senderId);

  int StreamRegistrations() const { return int(registered_.size()); }
  const StuntFrameAssembler& StuntBuffer() const { return assembler_; }

  // Race clock at which the lights last went out.
  int32_t lastLightTime = 0;

 protected:
  // The car work, kept apart so that the routing and trust rules can be
  // exercised without loaded cars.
  virtual void SendState(Player& participant);
  // The fifteen light and damage bytes at out[4..18]; out[0..3] stay.
  virtual bool PackLights(Player& participant, uint8_t* out);
  virtual void UnpackLights(Player& participant, const uint8_t* in);
  // The car exists and has its driver's rag-doll.
  virtual bool HasDriver(Player& participant);
  virtual void EjectDriver(Player& participant, const EjectionMessage& message);
  virtual void RemoveRagdoll(Player& participant);
  virtual void DetachWheel(Player& participant, int wheel);
  virtual void TakeCarOutOfWorld(Player& participant);

 private:
  Player* ParticipantByNumber(int32_t number) const;
  // The participant a record with this index byte addresses: the focused
  // one in single focus; null when the index names no participant.
  Player* Addressed(uint8_t index) const;
  // The performer the stunt streams concern: the focused participant, or
  // the first.
  Player* Performer() const;
  // The sender is the machine whose replicated player owns the participant.
  bool FromOwner(const Player& participant, int32_t senderId) const;
  bool IsRemotePrimary(const Player& participant) const;
  // Those that send: the participants with a view, or the focused one.
  void Senders(std::vector<Player*>& out) const;
  CarStateStream* StreamOf(Player& participant);
  void RegisterStateStreams();
  void TakeRemoteCarsOut();
  void SendCarStates();
  void SendLights(const std::vector<Player*>& senders);
  void SendStunt(Player& performer);
  // One stunt record to the racing machines; false once the heap is low.
  bool SendStuntRecord(const uint8_t* record);
  // A keyframe record (type, index, the keyframe's bytes); false once the
  // heap is low.
  bool SendKeyframe(uint8_t type, const Player& performer, const BitStream& keyframe);
  void ReceiveStuntChunk(const uint8_t* record, int32_t senderId);

  RaceSession& race_;
  RaceDataLink& link_;
  StuntRecordings& recordings_;
  std::vector<std::pair<Player*, std::unique_ptr<CarStateStream>>> streams_;
  std::vector<std::pair<int32_t, CarStateStream*>> registered_;
  std::vector<int32_t> excluded_;
  ObjectFrameChunks outgoing_;
  StuntFrameAssembler assembler_;
  BitStream scratch_;
  bool leftRace_ = false;
};

}  // namespace vv
