// Stand-in: see StandInRaceTypeCounts.h.
#include "online/StandInRaceTypeCounts.h"

#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::online {

// Tallies the event types in one pass, then turns the tallies into percentages of n and picks the
// type and variant to display. Entries that are not a ReplicatedRaceInfo are skipped. A race whose
// event type the switch does not name still raises n, so the shares can add up to less than 100.
RaceTypeCounts CountRaceTypes(ReplicatedSession& state) {
  int32_t n = 0, stunts = 0, normal = 0, pong = 0, wreck = 0, survivor = 0, frag = 0, tag = 0;
  for (int32_t i = 0; i < state.Races.Size(); ++i) {
    auto* race = dynamic_cast<ReplicatedRaceInfo*>(state.Races.Get(i));
    if (!race) continue;
    ++n;
    switch (race->EventType.Get()) {
      case 2: ++stunts; break;
      case 4: ++normal; break;
      case 5: ++pong; break;
      case 6: ++wreck; break;
      case 7: ++survivor; break;
      case 8: ++frag; break;
      case 10: ++tag; break;
      default: break;
    }
  }
  RaceTypeCounts c;
  c.races = normal + pong;
  c.derbies = wreck + survivor + frag + tag;
  c.stunts = stunts;
  auto share = [n](int32_t count) { return n ? 100.0f * float(count) / float(n) : 0.0f; };
  c.racesP = share(c.races), c.derbiesP = share(c.derbies), c.stuntsP = share(c.stunts);
  c.normalP = share(normal), c.pongP = share(pong);
  c.wreckP = share(wreck), c.survivorP = share(survivor), c.fragP = share(frag), c.tagP = share(tag);
  // Ties go to the earlier branch. Two normal, one pong and one frag race give 75 against 25,
  // hence type 0 and variant 0.
  if (n > 0 && c.racesP >= c.derbiesP) {
    c.displayType = 0;
    c.variant = normal >= pong ? 0 : 1;
  } else if (c.derbiesP >= c.stuntsP) {
    c.displayType = 1;
    c.variant = wreck >= survivor ? 2 : survivor >= frag ? 3 : frag >= tag ? 4 : 5;
  } else {
    c.displayType = 2;
    c.variant = 6;
  }
  return c;
}

void GameTypeToServerKeys(int32_t gameType, int32_t* serverType, int32_t* variant) {
  // Indexed by the event types the switch above uses: 8 counts as frag there and gives {1, 4}
  // here, the same type and variant pair.
  static const int32_t kKeys[11][2] = {{0, -1}, {1, -1}, {2, -1}, {-1, -1}, {0, 0}, {0, 1},
                                       {1, 2},  {1, 3},  {1, 4},  {-1, -1}, {1, 5}};
  if (gameType < 0 || gameType > 10) return;
  *serverType = kKeys[gameType][0];
  *variant = kKeys[gameType][1];
}

}  // namespace vv::online
