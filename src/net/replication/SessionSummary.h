#pragma once

// The session summary of LAN search answers: chosen members of the
// session, then three fields of its next race, each in its own full
// encoding, one after the other with no change mask. A session named with
// ten characters takes 516 bits.

#include <cstddef>
#include <cstdint>

namespace vv {

class BitStream;
class ReplicatedRaceInfo;
class ReplicatedSession;

// Appends the summary. A NextRace that names no race of the schedule
// writes its three fields as zero bits, so that a reader stays aligned.
void WriteSessionSummary(BitStream& stream, ReplicatedSession& session);

// Reads a summary back member by member into the session and the race
// (fresh objects: the other members stay as they are). The whole summary
// is checked first; false when it is cut short or a text runs past it, and
// then neither object is touched.
bool ReadSessionSummary(BitStream& stream, ReplicatedSession& session, ReplicatedRaceInfo& race);
bool ReadSessionSummary(const uint8_t* data, size_t size, ReplicatedSession& session, ReplicatedRaceInfo& race);
// As a LAN list keeps it: the race is a fresh object at position NextRace
// of the session's Races (grown to reach it when shorter).
bool ReadSessionSummary(const uint8_t* data, size_t size, ReplicatedSession& session);

}  // namespace vv
