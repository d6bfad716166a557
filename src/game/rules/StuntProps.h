#pragma once

// The stunt arenas' props by node name: every prop that takes part in an
// event has an index 0..303 in the rules' registry (its physics body
// carries 100 + index), by which the contact callbacks know what was hit.

#include <cstdint>
#include <string_view>

namespace vv {

inline constexpr int32_t kStuntPropCount = 304;

// The registry index of a node name, or -1 when it names no prop. Dart
// fields 24..103 (singles ending in 'a' 24..43, other singles 44..63,
// doubles 64..83, triples 84..103), cards 105..156, the joker 157,
// puppets 1..16 with their sledge parts 158..253, and the fixed names of
// the stones, the bull, pins, baskets, the goalkeeper and its sledge.
int32_t StuntPropIndex(std::string_view name);

// The visible wall slot 0..25 of a card position (a card index 105..157),
// -1 for a hidden position: four rows of 8, 7, 6 and 5 cards.
int32_t VisibleSlot(int32_t position);

}  // namespace vv
