#pragma once

// Every record type machines exchange, and the payload length each may
// carry. Handlers check a record against this table before they read a
// field of it; a record that fails is ignored.

#include <cstdint>

#include "net/transport/NetRecord.h"

namespace vv::net {

enum NetRecordType : uint8_t {
  kRecordEndMark = 0,
  // Transport.
  kRecordAck = 3,
  kRecordReliableBlock = 4,
  kRecordHello = 5,
  kRecordPadding = 6,
  kRecordConnectionLost = 10,
  kRecordTimeEcho = 13,
  kRecordLatency = 14,
  kRecordRateFeedback = 15,
  kRecordCapacity = 16,
  kRecordReceiveReport = 17,
  // Peer group, membership and the ordered channel ('#' to '9' belong to
  // the channel).
  kRecordJoinRequest = 7,
  kRecordOwnId = 8,
  kRecordAdmitted = 9,
  kRecordKeepAlive = 18,
  kRecordMemberEntry = 19,
  kRecordLanSearch = 24,
  kRecordLanAnswer = 25,
  kRecordExcuse = 33,
  kRecordChannelPart = 35,
  kRecordBlockAcknowledged = 37,
  kRecordBlockRequest = 38,
  kRecordOrigin = 39,
  kRecordAddressee = 40,
  kRecordDependency = 41,
  kRecordStreamBases = 42,
  kRecordCatchUp = 43,
  kRecordAddPeer = 47,
  kRecordRemovePeer = 48,
  kRecordHostCandidate = 49,
  kRecordAcknowledge = 50,
  kRecordCommit = 51,
  kRecordFullyMeshed = 59,
  // Sessions and replication.
  kRecordObjectBody = 28,
  kRecordObjectForPeer = 29,
  kRecordObjectCreated = 45,
  kRecordObjectChanges = 46,
  kRecordSessionAnswer = 52,
  kRecordRaceStart = 53,
  kRecordTick = 116,
  kRecordStop = 117,
  kRecordAllStopped = 118,
  kRecordSubscribe = 123,
  kRecordUnsubscribe = 124,
  kRecordRelayBegins = 125,
  kRecordRelayEnds = 126,
  kRecordDeparture = 129,
  kRecordRaceEvent = 130,
  // Network race.
  kRecordRaceBegin = 57,
  kRecordCarState = 103,
  kRecordLightState = 104,
  kRecordDriverEjected = 107,
  kRecordRagdollRemoved = 108,
  kRecordWheelDetached = 109,
  kRecordStuntCarKeys = 110,
  kRecordStuntDriverKeys = 111,
  kRecordStuntObjectChunk = 112,
  kRecordStuntEvents = 113,
  kRecordStuntTurnOver = 114,
  // Online services and lobby.
  kRecordVoiceState = 22,
  kRecordNatRequest = 26,
  kRecordNatAnswer = 27,
  kRecordTextChat = 102,
  // Bookkeeping of a record queue: never leave the queue.
  kRecordQueueFree = 0x83,
  kRecordQueueFiller = 0x84,
  kRecordQueueRemoved = 0x86,
  // Stand-ins in a connection's reliable queue: never leave the connection.
  kRecordBroadcastSlot = 0x87,
  kRecordBroadcastSkip = 0x88,
};

enum class RecordScope : uint8_t {
  kUnknown,     // no such record
  kWire,        // travels between machines
  kConnection,  // stays inside one connection
  kQueue,       // stays inside one record queue
  kLocal,       // made and used on one machine (and forwarded on purpose)
};

struct RecordRule {
  const char* name = nullptr;
  RecordScope scope = RecordScope::kUnknown;
  uint8_t minLength = 0;
  uint8_t maxLength = 0;
  bool evenLength = false;
};

// The rule of a record type; an unknown type has scope kUnknown.
const RecordRule& RecordRuleOf(uint8_t type);

// Whether a record of this type and payload length may come from a peer:
// the type is known, it travels between machines (the connection-lost
// record is forwarded too), and the length is in its range.
bool RecordAcceptedFromPeer(uint8_t type, uint8_t length);
inline bool RecordAcceptedFromPeer(const RecordView& record) {
  return RecordAcceptedFromPeer(record.type, record.length);
}

}  // namespace vv::net
