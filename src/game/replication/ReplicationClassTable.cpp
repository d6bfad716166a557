/*
 * Looks names up in one flat list of strings, where a class is known by the index of its name.
 * Position walks from group to group; the member lookups start one entry after that index and stop
 * at the group's empty entry. A member's place in its group is also its bit in the change mask, so
 * reordering or inserting entries changes the wire format and must go along with the order in
 * which the class constructs its members.
 */
#include "game/replication/ReplicationClassTable.h"

#include <cstring>
#include <iterator>

namespace vv {

namespace {

// Groups of a class name, its members and an empty entry; an empty entry
// in a class name's place ends the table.
constexpr const char* kTable[] = {
    "ReplicatedVoiceInfo", "VoiceThroughSpeakers", "HeadsetConnected", "Mode", "",
    "ReplicatedUserData", "Data", "",
    "ReplicatedPlayer", "PeerId", "UId", "Primary", "LocalReady", "Valid", "CarSkin", "CharacterType", "Kicked", "Car",
    "CarValid", "Name", "RacePoints", "RaceLevel", "DerbyPoints", "DerbyLevel", "StuntPoints", "StuntLevel",
    "Disconnected", "Status", "Vote", "UpgradeLevel", "TournamentPoints", "PlayerColor", "VoiceInfo", "UserData", "",
    "ReplicatedRaceInfo", "StageNr", "TrackType", "EventType", "LapsOrTimeLimit", "NumHunters", "WinnerName",
    "BestLapName", "BestWreckerName", "BlastMasterName", "DareDevilName", "BestLap", "WinnerTime", "Raced", "",
    "ReplicatedKickVote", "VoteInProgress", "VotePassed", "KickedPlayerName", "PlayerToBeKicked", "KickVoters", "",
    "ReplicatedRaceStatus", "Value1", "Value2", "Value3", "Finished", "TournamentId", "",
    "ReplicatedSession", "Valid", "SessionId", "NetworkId", "SessionName", "Progress", "MaxPublicSlots",
    "FilledPublicSlots", "MaxPrivateSlots", "FilledPrivateSlots", "CarClass", "CarUpgrades", "RatedGame",
    "DamageLevel", "DerbyDamageLevel", "TournamentType", "NitroRegen", "ResultsUpdated", "NextRace", "AverageSkill",
    "Players", "Races", "IngameHost", "RegisteredPlayers", "RandomSeed", "NumRaces", "NumDerbies", "NumStunts",
    "TournamentDisplayType", "KickVote", "PlayerReady", "RaceStatus", "UserData", "",
    "ReplicatedStuntPlayerScore", "Distance", "Points", "LocationX", "LocationY", "LocationZ", "Location2D_X",
    "Location2D_Y", "IntVal1", "IntVal2", "BoolArray", "Valid", "Failed", "RoundEndAt", "",
    "ReplicatedStuntRound", "Players", "",
    "ReplicatedStuntScore", "Rounds", "",
    "IngameReplicationStatus", "Created", "",
    "",
};
constexpr int32_t kEntries = int32_t(std::size(kTable));

bool Empty(int32_t i) { return kTable[i][0] == '\0'; }

}  // namespace

// Compares class names only, stepping over each group's members, so a member name such as "Data"
// gives -1. For "ReplicatedUserData" the first group fills entries 0 to 3, entry 4 closes it, and
// the answer is 5. An empty name gives -1 too, since the walk stops at an empty entry before
// comparing.
int32_t ReplicationClassTable::Position(const char* className) {
  if (!className) return -1;
  int32_t i = 0;
  while (i < kEntries && !Empty(i)) {
    if (std::strcmp(kTable[i], className) == 0) return i;
    while (i < kEntries && !Empty(i)) ++i;  // the class and its members
    ++i;                                    // the entry that closes the group
  }
  return -1;
}

int32_t ReplicationClassTable::FindMemberIndex(int32_t position, const char* name) {
  return FindMemberIndexIn(kTable, kEntries, position, name);
}

// Names between the two markers take no index of their own: they answer with the index of the
// first plain entry after the run. In the group A, start, X, Y, end, B, the name A gives 0, while
// X, Y and B all give 1.
int32_t ReplicationClassTable::FindMemberIndexIn(const char* const* table, int32_t entries, int32_t position,
                                                 const char* name) {
  if (position < 0 || position >= entries || !name) return -1;
  int32_t skipped = 0, runIndex = -1;
  bool inRun = false;
  for (int32_t k = 0, i = position + 1; i < entries && table[i][0] != '\0'; ++k, ++i) {
    const char* entry = table[i];
    if (std::strcmp(entry, kEnumStart) == 0) {
      // Fixed once at the start marker, because skipped goes on growing through the run while the
      // answer for its names must not move.
      runIndex = k - skipped;
      inRun = true;
      ++skipped;
    } else if (std::strcmp(entry, kEnumEnd) == 0) {
      inRun = false;
      ++skipped;
    } else if (inRun) {
      // Counted before the comparison so that plain entries after the run see it left out: B above
      // has k = 5 and skipped = 4.
      ++skipped;
      if (std::strcmp(entry, name) == 0) return runIndex;
    } else if (std::strcmp(entry, name) == 0) {
      return k - skipped;
    }
  }
  return -1;
}

const char* ReplicationClassTable::MemberName(int32_t position, int32_t i) {
  if (position < 0 || i < 0) return nullptr;
  // Walks entry by entry rather than jumping to position + 1 + i, so an index past the group's end
  // gives null and not a name from the next group. With position 5, i = 0 is entry 6, "Data", and
  // i = 1 gives null.
  for (int32_t e = position + 1; e < kEntries && !Empty(e); ++e)
    if (e - position - 1 == i) return kTable[e];
  return nullptr;
}

}  // namespace vv
