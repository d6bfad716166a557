#pragma once

// The demo drivers ("data/drivers/"): for the male and the female body a
// rag-doll skeleton definition (male.ini, female.ini), a skinned model of
// one box per segment bound to its bone (ragdoll/male.qgm, female.qgm) with
// its texture, the rag-doll's shadow texture, and the in-car clips of the
// hands on the steering wheel (interior/male_hands_0.qsa,
// female_hands_0.qsa).

#include <string>

#include "DemoFiles.h"
#include "car/AnimationClipFile.h"

namespace vv::demo {

inline constexpr int kDriverSegments = 11;

// The segment names in index order; bone k follows segment k.
extern const char* const kDriverSegmentNames[kDriverSegments];

bool BuildDemoDriver(DemoFiles& out, std::string& error);

// The hands clip of a body of the given size (1 for the male driver):
// eleven bones, the arms turning with the steering from full left at the
// clip's start to full right at its end. Posed on the seat matrix, the
// hips sit at its origin.
AnimationClipFile HandsClip(float scale);

}  // namespace vv::demo
