#pragma once

// Stand-in: the session's own race counts (`CountRaceTypes`) and the
// server keys of a game type (`GameTypeToServerKeys`) are being added to
// the network's session; until they are, the online session counts the
// replicated races here with the same rules.

#include <cstdint>

namespace vv {
class ReplicatedSession;
}

namespace vv::online {

struct RaceTypeCounts {
  int32_t races = 0, derbies = 0, stunts = 0;
  float racesP = 0, derbiesP = 0, stuntsP = 0;
  float normalP = 0, pongP = 0, wreckP = 0, survivorP = 0, fragP = 0, tagP = 0;
  int32_t displayType = 2;
  int32_t variant = 6;
};

RaceTypeCounts CountRaceTypes(ReplicatedSession& state);
// {server game type, variant} of a race's event type; -1 for none; other
// values leave both as they were.
void GameTypeToServerKeys(int32_t gameType, int32_t* serverType, int32_t* variant);

}  // namespace vv::online
