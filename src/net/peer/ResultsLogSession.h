#pragma once

// Reads what a race start writes into the results log out of the
// replicated session: its settings, the race its schedule names next, and
// the players that are valid and ready.

#include <functional>
#include <string>

#include "net/peer/ResultsLog.h"

namespace vv {
class GameRules;
class ReplicatedPlayer;
class ReplicatedSession;
}  // namespace vv

namespace vv::net {

struct ResultsLogNames {
  std::function<std::string(int32_t level)> levelName;
  std::function<std::string(int32_t car)> carName;
  std::function<bool(const ReplicatedPlayer&)> isLocal;
};

ResultsLogRace RaceOfSession(ReplicatedSession& session, const ResultsLogNames& names);

// The results of the finished race by its rules: a Result per participant
// with its player's peer id and its record's position, race times and
// derby points. Stunt rounds are not read yet (their entries carry none).
ResultsLogOutcome OutcomeOfRace(const GameRules& rules, uint32_t tournamentId);

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD, so the file stays
// valid UTF-8 whatever a peer named itself.
std::string ResultsLogUtf8(const std::u16string& text);

}  // namespace vv::net
