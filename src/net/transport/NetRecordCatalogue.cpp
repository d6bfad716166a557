/*
 * Turns a hand-written list of record types and length rules into a 256-entry table while
 * compiling, then answers questions about a record from it. The type byte is the index, so a
 * lookup is one array read, and a byte that is not in the list finds a blank rule of unknown
 * scope. A static assertion stops the build if two entries share a number. At run time the table
 * is constant, so threads may read it without a lock.
 */
#include "net/transport/NetRecordCatalogue.h"

#include <array>

#include "car/CarNetMessages.h"

namespace vv::net {

namespace {

// Pairs a rule with its index in the table; the rule itself does not hold its type.
struct Entry {
  uint8_t type;
  RecordRule rule;
};

// Minimum and maximum get the same value, so the range check lets exactly one length through.
// Records that do not travel between machines have to name their scope, since the default is
// kWire.
constexpr RecordRule Fixed(const char* name, uint8_t length, RecordScope scope = RecordScope::kWire) {
  return {name, scope, length, length, false};
}
// Both ends are inclusive and the scope is kWire. With even set, odd lengths inside the range are
// refused as well.
constexpr RecordRule Range(const char* name, uint8_t min, uint8_t max, bool even = false) {
  return {name, RecordScope::kWire, min, max, even};
}

// The order of the entries has no effect, because BuildTable places them by type. The end mark,
// type 0, is not listed: it keeps the blank rule, and RecordAcceptedFromPeer answers false for it.
// A new record type needs an entry here, or it is refused when it arrives.
constexpr Entry kEntries[] = {
    {kRecordAck, Fixed("ack", 1)},
    {kRecordReliableBlock, Fixed("reliable block", 1)},
    {kRecordHello, Fixed("hello", 8)},
    {kRecordPadding, Range("padding", 0, 253)},
    {kRecordConnectionLost, Fixed("connection lost", 4, RecordScope::kLocal)},
    {kRecordTimeEcho, Fixed("time echo", 10)},
    {kRecordLatency, Fixed("latency", 5)},
    {kRecordRateFeedback, Fixed("rate feedback", 6)},
    {kRecordCapacity, Fixed("capacity", 4)},
    {kRecordReceiveReport, Fixed("receive report", 3)},
    {kRecordJoinRequest, Fixed("join request", 117)},
    {kRecordOwnId, Fixed("own id", 40)},
    {kRecordAdmitted, Fixed("admitted", 0)},
    {kRecordKeepAlive, Fixed("keep-alive", 0)},
    {kRecordMemberEntry, Fixed("member entry", 65)},
    {kRecordLanSearch, Fixed("LAN search", 12)},
    {kRecordLanAnswer, Range("LAN search answer", 12, 255)},
    {kRecordExcuse, Fixed("excuse", 0)},
    {kRecordChannelPart, Range("channel part", 0, 248)},
    {kRecordBlockAcknowledged, Fixed("block acknowledged", 5)},
    {kRecordBlockRequest, Fixed("block request", 9)},
    {kRecordOrigin, Fixed("origin", 5)},
    {kRecordAddressee, Fixed("addressee", 1)},
    {kRecordDependency, Fixed("dependency", 17)},
    {kRecordStreamBases, Fixed("stream bases", 33)},
    {kRecordCatchUp, Fixed("catch-up state", 97)},
    {kRecordAddPeer, Fixed("add peer", 112)},
    {kRecordRemovePeer, Fixed("remove peer", 4)},
    {kRecordHostCandidate, Fixed("host candidate", 0)},
    {kRecordAcknowledge, Fixed("acknowledge", 0)},
    {kRecordCommit, Fixed("commit", 0)},
    {kRecordFullyMeshed, Fixed("fully meshed", 0)},
    {kRecordObjectBody, Range("full object body", 3, 255)},
    {kRecordObjectForPeer, Fixed("object creation for one peer", 5)},
    {kRecordObjectCreated, Fixed("object created", 5)},
    {kRecordObjectChanges, Range("object changes", 3, 255)},
    {kRecordSessionAnswer, Fixed("session answer", 11)},
    {kRecordRaceStart, Fixed("race start", 18)},
    {kRecordTick, Fixed("tick", 14)},
    {kRecordStop, Fixed("stop", 0)},
    {kRecordAllStopped, Fixed("all stopped", 0)},
    {kRecordSubscribe, Fixed("subscribe", 8)},
    {kRecordUnsubscribe, Fixed("unsubscribe", 4)},
    {kRecordRelayBegins, Fixed("relay begins", 8)},
    {kRecordRelayEnds, Fixed("relay ends", 0)},
    {kRecordDeparture, Fixed("departure", 8)},
    {kRecordRaceEvent, Fixed("race event", 11)},
    {kRecordRaceBegin, Fixed("race begin", 4)},
    {kRecordCarState, Fixed("car controls and state", 54)},
    {kRecordLightState, Fixed("light state", 20)},
    {kRecordDriverEjected, Fixed("driver ejected", kEjectionMessageSubtype)},
    {kRecordRagdollRemoved, Fixed("rag-doll removed", 1)},
    {kRecordWheelDetached, Fixed("wheel detached", kTireLossMessageSubtype)},
    {kRecordStuntCarKeys, Range("stunt car keyframes", 1, 255)},
    {kRecordStuntDriverKeys, Range("stunt driver keyframes", 1, 255)},
    {kRecordStuntObjectChunk, Range("stunt object frames", 1, 253)},
    {kRecordStuntEvents, Fixed("stunt race events", 36)},
    {kRecordStuntTurnOver, Fixed("stunt turn over", 0)},
    // A user id, a flags byte and a peer id at least.
    {kRecordVoiceState, Range("voice state", 13, 255)},
    {kRecordNatRequest, Fixed("NAT negotiation request", 8)},
    {kRecordNatAnswer, Fixed("NAT negotiation answer", 9)},
    // A user id and up to 80 UTF-16 units.
    {kRecordTextChat, Range("text chat line", 8, 168, true)},
    {kRecordQueueFree, Fixed("queue free area", 0, RecordScope::kQueue)},
    {kRecordQueueFiller, Fixed("queue filler", 0, RecordScope::kQueue)},
    {kRecordQueueRemoved, Fixed("queue removed record", 0, RecordScope::kQueue)},
    {kRecordBroadcastSlot, Fixed("broadcast slot", 0, RecordScope::kConnection)},
    {kRecordBroadcastSkip, Fixed("broadcast skip", 0, RecordScope::kConnection)},
};

constexpr std::array<RecordRule, 256> BuildTable() {
  // The braces give unlisted types the default rule, whose scope is kUnknown.
  std::array<RecordRule, 256> table{};
  for (const Entry& e : kEntries) table[e.type] = e.rule;
  return table;
}

constexpr std::array<RecordRule, 256> kTable = BuildTable();

// Two types given one number would silently drop a rule.
constexpr bool TypesUnique() {
  // Starting j behind i compares a pair once and keeps an entry from being compared with itself.
  for (size_t i = 0; i < std::size(kEntries); ++i)
    for (size_t j = i + 1; j < std::size(kEntries); ++j)
      if (kEntries[i].type == kEntries[j].type) return false;
  return true;
}
static_assert(TypesUnique(), "a record type is listed twice");

}  // namespace

// A uint8_t cannot index past the 256 entries, so no range check is needed. The reference points
// into static storage and stays valid while the program runs.
const RecordRule& RecordRuleOf(uint8_t type) { return kTable[type]; }

// A text chat line shows the three tests: its range is 8 to 168 and even, so 8 and 168 pass (168
// is 8 bytes plus 80 units of 2), 9 fails as odd and 170 as too long.
bool RecordAcceptedFromPeer(uint8_t type, uint8_t length) {
  const RecordRule& rule = kTable[type];
  if (rule.scope != RecordScope::kWire && rule.scope != RecordScope::kLocal) return false;
  if (length < rule.minLength || length > rule.maxLength) return false;
  return !rule.evenLength || length % 2 == 0;
}

}  // namespace vv::net
