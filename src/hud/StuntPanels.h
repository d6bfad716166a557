#pragma once

// What the stunt panels of the race HUD show, apart from how they draw it:
// the score line's value of a stunt type, the bowling grades' symbols and
// the darts board's ring. The record's data may come from peers, so every
// value is bounded here before it picks a frame, an angle or a text.

#include <cstdint>
#include <string>

namespace vv {

class StuntRules;
class StuntPlayerRecord;

// The score line's value for the rules' current round; empty when the type
// shows no score or the round lies outside the record's rounds. `raceTime`
// is the participant's clock (the field goal's running time).
std::u16string StuntScoreValue(const StuntRules& rules, const StuntPlayerRecord& record, int32_t raceTime);

// A bowling grade's symbol: blank, "1".."9", "X", "/" or "0"; a grade
// outside 0..12 is blank.
char16_t BowlingGradeSymbol(int32_t grade);

// The darts board's ring frame of a round: 0 single, 1 double, 2
// triple, 3 the bull.
int DartsRingFrame(int32_t round);
// The ring's turn (radians, clockwise) that brings a number to the top:
// none for the bull, a number off the board, or a round past the fifth.
float DartsRingAngle(int32_t round, int32_t number);

}  // namespace vv
