#pragma once

// What the stunt rules make of the flying driver's contacts and how they
// lay out the card wall: the Breakdown scoring zones, the conveyor belts'
// push, and the card shuffle of an attempt.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

class MersenneTwister;
struct StuntSettings;

// The points of a Breakdown scoring zone's body id: 5 for 500 down to 1
// for 504; 0 for any other body.
int32_t BreakdownZonePoints(int32_t bodyId);

// The velocity a conveyor belt adds to every body of the driver, `sinceMs`
// after its previous push, for the contact normal: it builds up again over
// `ConveyerRestoreTime` after each push.
Vector3 ConveyorPush(int32_t sinceMs, const Vector3& normal, const StuntSettings& settings);

// The card wall of an attempt: card 105 + i lies at the position of card
// positions[i] (53 entries, 105..157). Shuffled with the generator as
// seeded for the round; a card the participant holds never lies on a
// visible slot (it changes place with the first hidden card not held).
void ShuffleCards(MersenneTwister& random, bool (*held)(int32_t cardIndex), int32_t positions[53]);

}  // namespace vv
