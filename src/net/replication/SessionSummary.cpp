/*
 * Packs a session's settings and its next race into a bit stream and reads them back. Writer and
 * reader walk the same two field lists, so the lists alone define the layout. Reading checks all
 * of it before storing any of it.
 */
#include "net/replication/SessionSummary.h"

#include <array>

#include "core/BitStream.h"
#include "game/replication/ReplicatedHandle.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"

namespace vv {

namespace {

// Must equal the number of entries in SessionFields: a larger value would leave null pointers at
// the end of the array for the loops to call through.
constexpr size_t kSessionFields = 21;
constexpr size_t kRaceFields = 3;
// StageNr, EventType and LapsOrTimeLimit.
constexpr uint32_t kRaceBits = 8 + 4 + 4;

// The order here is the summary's own layout, separate from the member order of the class; both
// ends must agree on it.
std::array<ReplicatedMember*, kSessionFields> SessionFields(ReplicatedSession& s) {
  return {&s.SessionName,  &s.Progress,          &s.SessionId,          &s.NetworkId,  &s.MaxPublicSlots,
          &s.FilledPublicSlots, &s.MaxPrivateSlots, &s.FilledPrivateSlots, &s.CarClass, &s.CarUpgrades,
          &s.RatedGame,    &s.TournamentType,    &s.TournamentDisplayType, &s.NitroRegen, &s.DamageLevel,
          &s.DerbyDamageLevel, &s.NextRace,      &s.NumRaces,           &s.NumDerbies, &s.NumStunts,
          &s.AverageSkill};
}

std::array<ReplicatedMember*, kRaceFields> RaceFields(ReplicatedRaceInfo& r) {
  return {&r.StageNr, &r.EventType, &r.LapsOrTimeLimit};
}

}  // namespace

ReplicatedRaceInfo* ReplicatedSession::NextRaceInfo() {
  // NextRace is 0-based here, so it indexes the schedule directly; an entry of another class gives
  // null.
  return dynamic_cast<ReplicatedRaceInfo*>(Races.Get(int32_t(NextRace.Get())));
}

void WriteSessionSummary(BitStream& stream, ReplicatedSession& session) {
  for (ReplicatedMember* member : SessionFields(session)) member->WriteBits(stream, true);
  // Held while it is written: nothing it calls may let the race go.
  ReplicatedHandle held(session.NextRaceInfo());
  if (auto* race = dynamic_cast<ReplicatedRaceInfo*>(held.Get())) {
    for (ReplicatedMember* member : RaceFields(*race)) member->WriteBits(stream, true);
  } else {
    // With no next race, 16 zero bits fill the place, so the reader, which expects race fields in
    // any case, still finds its full length.
    stream.WriteInt(0, kRaceBits);
  }
}

bool ReadSessionSummary(BitStream& stream, ReplicatedSession& session, ReplicatedRaceInfo& race) {
  const uint32_t start = stream.ReadPosition();
  const auto sessionFields = SessionFields(session);
  const auto raceFields = RaceFields(race);
  for (ReplicatedMember* member : sessionFields)
    if (!member->CheckBits(stream) || stream.Failed()) return false;
  for (ReplicatedMember* member : raceFields)
    if (!member->CheckBits(stream) || stream.Failed()) return false;
  // The checking pass has used up the bits, so reading starts over from where the summary began. A
  // summary that fails the check has changed neither object.
  stream.SetReadPosition(start);
  for (ReplicatedMember* member : sessionFields) member->ReadBits(stream);
  for (ReplicatedMember* member : raceFields) member->ReadBits(stream);
  return !stream.Failed();
}

bool ReadSessionSummary(const uint8_t* data, size_t size, ReplicatedSession& session, ReplicatedRaceInfo& race) {
  if (!data && size) return false;
  BitStream stream(data, size);
  return ReadSessionSummary(stream, session, race);
}

bool ReadSessionSummary(const uint8_t* data, size_t size, ReplicatedSession& session) {
  auto* race = new ReplicatedRaceInfo;
  // Keeps the new race alive until the schedule refers to it, and lets it go if the read fails.
  ReplicatedHandle held(race);
  if (!ReadSessionSummary(data, size, session, *race)) return false;
  const int32_t next = int32_t(session.NextRace.Get());
  // Grows the schedule just far enough: with 2 entries and a next race of 3, it becomes 4 long and
  // the race goes in at index 3.
  if (session.Races.Size() <= next) session.Races.Resize(next + 1);
  session.Races.Set(next, race);
  return true;
}

}  // namespace vv
