#pragma once

// The demo tracks' visibility files: the bounding-volume tree of every
// stage, leaves for the drawn world's batches and trees (each with the
// number of its piece of the track as visibility index), and for the loop the
// potentially-visible set: cells of 32 m over the ground, each seeing the
// pieces within 250 m along the loop of the segments in it and of the
// segment nearest to it, and, within 250 m of a crossing of the road over
// itself, the pieces within 100 m along the loop of either part of it.
// The arena has no set: everything passes.

#include <string>
#include <vector>

#include "DemoTrack.h"
#include "world/VisibilityWriter.h"

namespace vv::demo {

inline constexpr float kDemoCellSize = 32.0f;
inline constexpr float kDemoVisibleReach = 250.0f;
inline constexpr float kDemoCrossingSight = 250.0f;
inline constexpr float kDemoCrossingReach = 100.0f;
// The set's bounds reach this far below and above the track's pieces.
inline constexpr float kDemoCellDepth = 20.0f;
inline constexpr float kDemoCellHeight = 100.0f;

// The tree's leaves: the drawn world's, one per ground of each piece and
// one per tree, each seen with its piece.
std::vector<BvhSourceLeaf> DemoBvhLeaves(const DemoTrack& track);
// The loop's set; false with the reason for an arena or a loop whose
// pieces are not one per segment.
bool MakeDemoVisibleSet(const DemoTrack& track, PvsSource& source, std::string& error);

// Appends "geometry/track_bvh.gen" and, for a loop,
// "geometry/track_spvs.gen", each checked against the game's readers.
bool WriteDemoVisibilityFiles(const DemoTrack& track, std::vector<DemoTrackFile>& files, std::string& error);

}  // namespace vv::demo
