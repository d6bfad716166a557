#pragma once

// The ladder's view of a race this machine took part in: the local
// player's place and cup points from the post-race block, reported over
// the presence connection when an online race ends. The race is named by
// the session's id and by the seed the host draws anew at every race
// start, which every member of the session holds alike.

#include <cstdint>
#include <optional>

namespace vv {

class OnlinePresenceStatus;
class ReplicatedSession;
struct RaceData;

struct LadderResult {
  uint8_t position = 0;
  uint16_t points = 0;
};

// The primary local player's result (the first local player's when none
// is marked primary); none for a race that did not finish, without a
// local player, or with a place outside 1..32. Points are held to 0..1000.
std::optional<LadderResult> LocalLadderResult(const RaceData& race);

// Reports the game object's post-race result of the race that ended in
// the session; false when there is nothing to report or it cannot go.
bool ReportLocalRaceResult(OnlinePresenceStatus& presence, const ReplicatedSession& state);

}  // namespace vv
