#pragma once

// The demo tracks' dynamic objects: crate stacks and cones on the loop's
// verge; crates, cones, barrels, a glass panel, a spinning sign, two hinged
// gates and a line of jointed poles with wires in the arena; on a stunt
// arena its event's props (tools/demodata/DemoStuntArena.h). Each kind of
// prop is a box model (the barrel has a squashed second model) with a
// painted texture of its own (wood, metal, stripes ...), named after its table in
// "data/global/dynamics/dynamic_objects.qed".

#include <string>
#include <vector>

#include "DemoTrack.h"
#include "core/Matrix4.h"
#include "world/TrackGeometryFile.h"

namespace vv::demo {

struct DemoProp {
  std::string name;    // the instance name
  std::string script;  // the object script's table
  Matrix4 placement;
  int bodyGroup = -1;
};

// The props of a track, in the order of their instances.
std::vector<DemoProp> DemoProps(const DemoTrack& track);

// Appends the props' materials, one pair of streams, their surfaces,
// models, LOD sets, object types, body groups and instances, and the
// "dummy_" nodes at the gates' hinges and "wiredummy_" nodes at the poles'
// tops with the "polelight_" light-sprite dummies just above them, the
// loop's start-gantry lamps "startlamp#1" to "#4", and the ambient
// emitters' dummies ("smokestack_loop1" beyond the
// loop's wall at the start, "fountain1" in the arena's pool); the props'
// textures go to `files` under "textures/".
void AddDemoProps(const DemoTrack& track, TrackGeometryFile& file, std::vector<DemoTrackFile>& files);

}  // namespace vv::demo
