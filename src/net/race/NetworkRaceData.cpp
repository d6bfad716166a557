/*
 * Sends this machine's part of a running network race to the other racing machines and applies
 * what they send back. ExchangeData drives the sending side: ordinary races publish car states and
 * lights, stunt races drain the recordings, and once the first local player is in the lobby it
 * calls Stop. OnPeerMessage is the receiving side, which works out whom a record concerns and who
 * sent it before acting on it. Start registers the state streams and clears leftRace_, without
 * which ExchangeData would not end the race a second time. The transport's lock is held while
 * streams are registered or removed and throughout ExchangeData.
 */
#include "net/race/NetworkRaceData.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "car/Car.h"
#include "car/CarNetMessages.h"
#include "core/Message.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "net/race/RaceDataLink.h"
#include "net/race/StuntRecordings.h"
#include "replay/CarStateRecord.h"

namespace vv {

namespace {

// The most keyframe bytes one record carries beside its index byte.
constexpr size_t kMostKeyframeBytes = 254;
// The type and length bytes. The length counts the payload alone, so a whole record is two bytes
// longer than its length byte says.
constexpr size_t kRecordHeader = 2;
constexpr uint8_t kEventLength = StuntRecordings::kEventBytes;

void AddOnce(std::vector<int32_t>& list, int32_t value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

NetworkRaceData::NetworkRaceData(RaceSession& race, RaceDataLink& link, StuntRecordings& recordings)
    : race_(race), link_(link), recordings_(recordings) {}

// The link was handed pointers to streams that streams_ owns, so they are taken off before the
// members are destroyed.
NetworkRaceData::~NetworkRaceData() { UnregisterStateStreams(); }

void NetworkRaceData::Start() {
  RegisterStateStreams();
  leftRace_ = false;
}

void NetworkRaceData::Stop() {
  TakeRemoteCarsOut();
  UnregisterStateStreams();
}

Player* NetworkRaceData::ParticipantByNumber(int32_t number) const {
  for (Player* p : race_.AllParticipants())
    if (p && p->playerNumber == number) return p;
  return nullptr;
}

// Index bytes count from 0 and player numbers from 1. In single focus the index must still name a
// participant, but the focused one is returned: with focusPlayer 3, index 0 gives player 3 as long
// as player 1 exists.
Player* NetworkRaceData::Addressed(uint8_t index) const {
  if (!ParticipantByNumber(int32_t(index) + 1)) return nullptr;
  return ParticipantByNumber(race_.singleFocus ? race_.focusPlayer : int32_t(index) + 1);
}

// A focusPlayer of zero or less means no focus, and the first participant stands in. The result
// can be null, so callers check it.
Player* NetworkRaceData::Performer() const {
  if (race_.focusPlayer > 0) return ParticipantByNumber(race_.focusPlayer);
  const std::vector<Player*>& all = race_.AllParticipants();
  return all.empty() ? nullptr : all.front();
}

bool NetworkRaceData::FromOwner(const Player& participant, int32_t senderId) const {
  const int32_t owner = link_.OwnerPeerId(participant);
  // An unknown owner is negative. Testing for that first keeps a negative sender id from matching
  // it.
  return owner >= 0 && owner == senderId;
}

bool NetworkRaceData::IsRemotePrimary(const Player& participant) const {
  return participant.kind == Player::kRemote && link_.IsPrimary(participant);
}

void NetworkRaceData::Senders(std::vector<Player*>& out) const {
  out.clear();
  if (race_.singleFocus) {
    if (Player* focused = ParticipantByNumber(race_.focusPlayer)) out.push_back(focused);
    return;
  }
  for (Player* p : race_.AllViewParticipants())
    if (p) out.push_back(p);
}

// Makes a participant's stream on first use and returns the same one afterwards. The streams are
// held by unique_ptr, so the raw pointers in registered_ stay valid when streams_ grows. A
// participant without a network record has no stream.
CarStateStream* NetworkRaceData::StreamOf(Player& participant) {
  for (auto& [owner, stream] : streams_)
    if (owner == &participant) return stream.get();
  if (!participant.networkRecord) return nullptr;
  streams_.emplace_back(&participant, std::make_unique<CarStateStream>(*participant.networkRecord));
  return streams_.back().second.get();
}

// Pairs each remote machine with each local stream: two remote machines and two local participants
// make four registrations. Single focus registers none.
void NetworkRaceData::RegisterStateStreams() {
  if (race_.singleFocus) return;
  std::lock_guard<std::recursive_mutex> lock(link_.TransportLock());
  for (Player* remote : race_.AllParticipants()) {
    if (!remote || !IsRemotePrimary(*remote)) continue;
    const int32_t peer = link_.RecordPeerId(*remote);
    if (peer < 0) continue;
    for (Player* local : race_.AllViewParticipants()) {
      CarStateStream* stream = local ? StreamOf(*local) : nullptr;
      if (!stream) continue;
      const std::pair<int32_t, CarStateStream*> entry{peer, stream};
      // A repeated Start, or two participants that resolve to one peer, must not put a stream on
      // the same connection twice, since removal goes through registered_ entry by entry.
      if (std::find(registered_.begin(), registered_.end(), entry) != registered_.end()) continue;
      link_.AddStream(peer, *stream);
      registered_.push_back(entry);
    }
  }
}

void NetworkRaceData::UnregisterStateStreams() {
  // With nothing registered the link is not touched at all, so repeated calls, such as Stop
  // followed by the destructor, cost nothing.
  if (registered_.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(link_.TransportLock());
  for (auto& [peer, stream] : registered_) link_.RemoveStream(peer, *stream);
  registered_.clear();
}

void NetworkRaceData::TakeRemoteCarsOut() {
  for (Player* p : race_.AllParticipants())
    if (p && p->kind == Player::kRemote) TakeCarOutOfWorld(*p);
}

void NetworkRaceData::ExchangeData() {
  // Stop takes this same lock again through UnregisterStateStreams, which is why the mutex has to
  // be recursive.
  std::lock_guard<std::recursive_mutex> lock(link_.TransportLock());
  if (!link_.FirstLocalPlayerInLobby()) {
    std::vector<Player*> senders;
    Senders(senders);
    if (Player::race.rulesKind != GR_STUNT) {
      for (Player* p : senders) {
        // The state is sent before the stream is published, so that Publish comes after this
        // frame's update.
        SendState(*p);
        if (CarStateStream* stream = StreamOf(*p)) stream->Publish();
      }
      SendLights(senders);
    } else {
      for (Player* p : senders)
        if (!link_.IsNetworkHeapLow() && recordings_.Recording(*p)) SendStunt(*p);
    }
    return;
  }
  // Back in the lobby: the race is over for this machine.
  if (leftRace_) return;
  // Set before Stop so that later frames return above and the teardown runs once per Start.
  leftRace_ = true;
  Stop();
}

void NetworkRaceData::SendLights(const std::vector<Player*>& senders) {
  // Once per frame for every sender alike: the interval is the peers'.
  if (int64_t(race_.raceTime) - lastLightTime < kLightIntervalMs) return;
  lastLightTime = race_.raceTime;
  std::vector<int32_t> peers;
  for (Player* remote : race_.AllParticipants()) {
    if (!remote || !IsRemotePrimary(*remote)) continue;
    const int32_t peer = link_.OwnerPeerId(*remote);
    // Several participants may belong to one machine, which must get each light record once.
    if (peer >= 0) AddOnce(peers, peer);
  }
  if (peers.empty()) return;
  for (Player* p : senders) {
    // Two header bytes, the index byte, four reserved bytes and fifteen of lights make 22 bytes in
    // all. PackLights is given the position after the index.
    uint8_t record[kRecordHeader + kLightsLength] = {kLights, kLightsLength, uint8_t(p->playerNumber - 1)};
    if (!PackLights(*p, record + 3)) continue;
    // Cleared after packing, so the reserved bytes go out as zero whatever PackLights left there.
    std::memset(record + 3, 0, 4);
    for (int32_t peer : peers) link_.SendUnreliable(peer, record);
  }
}

// The record is sent before the heap is looked at. False therefore means stop after this one, not
// that it must be sent again.
bool NetworkRaceData::SendStuntRecord(const uint8_t* record) {
  link_.SendReliableToAllExcept(record, excluded_);
  return !link_.IsNetworkHeapLow();
}

bool NetworkRaceData::SendKeyframe(uint8_t type, const Player& performer, const BitStream& keyframe) {
  const size_t bytes = keyframe.UsedBytes();
  // No keyframe the recorders write comes near a record's room; one that
  // did could not be carried whole.
  if (bytes == 0 || bytes > kMostKeyframeBytes) return true;
  uint8_t record[kRecordHeader + 1 + kMostKeyframeBytes];
  record[0] = type;
  // The length includes the index byte: 254 keyframe bytes give 255, the most that one byte can
  // hold.
  record[1] = uint8_t(bytes + 1);
  record[2] = uint8_t(performer.playerNumber - 1);
  std::memcpy(record + 3, keyframe.Data(), bytes);
  return SendStuntRecord(record);
}

// Drains the recordings in a fixed order: driver keyframes, object frames, race events, car
// keyframes. A low heap ends the call at once, and the next call carries on with what the
// recordings and outgoing_ still hold.
void NetworkRaceData::SendStunt(Player& performer) {
  // Everybody of the session but the machines racing here is left out.
  excluded_.clear();
  link_.SessionPeerIds(excluded_);
  for (Player* remote : race_.AllParticipants()) {
    if (!remote || !IsRemotePrimary(*remote)) continue;
    const int32_t peer = link_.OwnerPeerId(*remote);
    // What remains is the list to leave out: with session peers 1, 2 and 3 and only 2 racing here,
    // it becomes 1 and 3.
    if (peer >= 0) excluded_.erase(std::remove(excluded_.begin(), excluded_.end(), peer), excluded_.end());
  }
  for (;;) {
    scratch_.Clear();
    if (!recordings_.NextDriverKeyframe(performer, scratch_)) break;
    if (!SendKeyframe(kDriverKeyframe, performer, scratch_)) return;
  }
  for (;;) {
    // A frame whose chunks were cut off by a low heap is finished before the next one is fetched,
    // since the receiver joins chunks into one frame.
    if (!outgoing_.Pending()) {
      scratch_.Clear();
      if (!recordings_.NextObjectFrame(scratch_)) break;
      outgoing_.Start(scratch_);
      continue;
    }
    uint8_t record[stunt_chunks::kMostRecordBytes];
    outgoing_.NextRecord(uint8_t(performer.playerNumber - 1), record);
    if (!SendStuntRecord(record)) return;
  }
  for (;;) {
    // An event record has no index byte. The receiver credits it to its own Performer.
    uint8_t record[kRecordHeader + kEventLength] = {kRaceEvent, kEventLength};
    if (!recordings_.NextRaceEvent(record + kRecordHeader)) break;
    if (!SendStuntRecord(record)) return;
  }
  for (;;) {
    scratch_.Clear();
    if (!recordings_.NextCarKeyframe(performer, scratch_)) break;
    if (!SendKeyframe(kCarKeyframe, performer, scratch_)) return;
  }
}

void NetworkRaceData::OnPeerMessage(const uint8_t* record, int32_t senderId) {
  if (!record) return;
  const uint8_t type = record[0];
  const size_t length = record[1];
  const uint8_t* payload = record + kRecordHeader;
  switch (type) {
    case kCarState:
      if (length != PlayerNetworkRecord::kRestLength) return;
      if (Player* p = Addressed(payload[0]); p && FromOwner(*p, senderId)) p->ReceiveState(record);
      return;
    case kLights:
      if (length != kLightsLength) return;
      if (Player* p = Addressed(payload[0]); p && FromOwner(*p, senderId)) UnpackLights(*p, payload + 1);
      return;
    case kDriverEjected: {
      if (length != kEjectionMessageSubtype) return;
      Player* p = Addressed(payload[0]);
      EjectionMessage message;
      // HasDriver also proves that the car exists, which EjectDriver, RemoveRagdoll and
      // DetachWheel rely on without checking.
      if (!p || !FromOwner(*p, senderId) || !HasDriver(*p)) return;
      if (DecodeEjectionMessage(std::span<const uint8_t>(record, kEjectionMessageSize), message))
        EjectDriver(*p, message);
      return;
    }
    case kRagdollRemoved:
      if (length != 1) return;
      if (Player* p = Addressed(payload[0]); p && FromOwner(*p, senderId) && HasDriver(*p)) RemoveRagdoll(*p);
      return;
    case kWheelDetached:
      // The length is tested first, so the wheel byte is read only from a record of the right
      // size. Wheels run from 0 to 3.
      if (length != kTireLossMessageSubtype || payload[1] >= 4) return;
      if (Player* p = Addressed(payload[0]); p && FromOwner(*p, senderId) && HasDriver(*p)) DetachWheel(*p, payload[1]);
      return;
    case kCarKeyframe:
    case kDriverKeyframe: {
      // At least the index and one keyframe byte. The index has to name a participant, but the
      // keyframe goes to the performer.
      if (length < 2 || !ParticipantByNumber(int32_t(payload[0]) + 1)) return;
      Player* performer = Performer();
      if (!performer || !FromOwner(*performer, senderId)) return;
      BitStream keyframe(payload + 1, length - 1);
      int32_t carTime = 0;
      if (type == kDriverKeyframe)
        recordings_.AppendDriverKeyframe(*performer, keyframe);
      else if (recordings_.AppendCarKeyframe(*performer, keyframe, carTime))
        link_.CarKeyframeReceived(*performer, carTime);
      return;
    }
    case kObjectChunk:
      ReceiveStuntChunk(record, senderId);
      return;
    case kRaceEvent:
      if (length != kEventLength) return;
      if (Player* performer = Performer(); performer && FromOwner(*performer, senderId)) {
        // The outcome is passed on even when the event was not kept, so the link hears of both
        // cases.
        const bool kept = recordings_.AppendRaceEvent(payload);
        link_.PerformersEvent(Message::Read(payload).id, kept);
      }
      return;
    case kTurnOver: {
      // The turn ends on the performer's machine, or the host ends it for
      // a performer that is gone.
      Player* performer = Performer();
      const int32_t host = link_.HostPeerId();
      if ((performer && FromOwner(*performer, senderId)) || (host >= 0 && senderId == host))
        link_.Post(kTurnOverMessage, 0);
      return;
    }
    default:
      return;
  }
}

void NetworkRaceData::ReceiveStuntChunk(const uint8_t* record, int32_t senderId) {
  using namespace stunt_chunks;
  const size_t length = record[1];
  // One flags byte and at most kChunkBytes of data. The lower bound keeps length - 1 from wrapping
  // around below.
  if (length < 1 || length > kChunkBytes + 1) return;
  const uint8_t flags = record[2];
  if (!ParticipantByNumber(int32_t(flags & kIndexMask) + 1)) return;
  Player* performer = Performer();
  if (!performer || !FromOwner(*performer, senderId)) return;
  // The flags byte carries both the participant index and the last-chunk mark. The frame is
  // appended only when the assembler reports it complete.
  if (assembler_.Add(record + 3, length - 1, (flags & kLastChunk) != 0) == StuntFrameAssembler::Result::kComplete)
    recordings_.AppendObjectFrame(assembler_.Frame());
}

void NetworkRaceData::SendState(Player& participant) { Player::SendStateToNetwork(participant); }

bool NetworkRaceData::PackLights(Player& participant, uint8_t* out) {
  if (!participant.car) return false;
  CarStateRecord::PackDamage(*participant.car, out);
  return true;
}

void NetworkRaceData::UnpackLights(Player& participant, const uint8_t* in) {
  if (participant.car) CarStateRecord::UnpackDamage(in, *participant.car);
}

bool NetworkRaceData::HasDriver(Player& participant) {
  return participant.car && participant.car->driver.SegmentCount() > 0;
}

void NetworkRaceData::EjectDriver(Player& participant, const EjectionMessage& message) {
  participant.car->EjectDriverRemote(message);
}

void NetworkRaceData::RemoveRagdoll(Player& participant) { participant.car->driver.SetInWorld(false); }

void NetworkRaceData::DetachWheel(Player& participant, int wheel) { participant.car->Wheel(wheel).Detach(); }

void NetworkRaceData::TakeCarOutOfWorld(Player& participant) {
  if (participant.car) participant.car->SetInWorld(false);
}

}  // namespace vv
