// Runs bytes as a stage's start and split point files ("data/startpoints.qed"
// and "data/splitpoints.qed") and as the reset map's corners
// ("data/resetmap.qed", beside a reset map of fixed cells). Counts stay
// within the track's tables, a track always has a start point, and reset
// map lookups anywhere read a code of its cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzDataFile.h"
#include "world/RaceTrack.h"
#include "world/ResetMap.h"
#include "world/SplitPoints.h"
#include "world/StartPoints.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::EnterScratchGameFolder("track-data-files");
  std::vector<uint8_t> cells(vv::ResetMap::kCellBytes);
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint8_t(i * 37);
  vv::fuzz::WriteDataFile("stage/data/resetmap.4b", cells.data(), cells.size());
  vv::fuzz::WriteSeedText(*argc, *argv,
                          "Count = 2\nStartpoints = { { Position = {0, 0, 5}, Orientation = { x = {1, 0, 0},\n"
                          "  y = {0, 1, 0}, z = {0, 0, 1} } }, { Position = {3, 0, 5} } }\n"
                          "Splitpoints = { { Position = {0, 0, 50}, Left = {-5, 0, 50}, Right = {5, 0, 50} },\n"
                          "  { Position = {0, 0, 90}, Left = {-5, 0, 90}, Right = {5, 0, 90} } }\n"
                          "ResetMapTopLeft = {-100, -100}\nResetMapBottomRight = {100, 100}\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* name : {"stage/data/startpoints.qed", "stage/data/splitpoints.qed", "stage/data/resetmap.qed"})
    if (!vv::fuzz::PrepareDataFile(name, data, size)) return 0;
  auto track = std::make_unique<vv::RaceTrack>();
  track->stagePath = "stage/";
  try {
    vv::StartPoints::Load(-1, *track);
    vv::SplitPoints::Load(-1, *track);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  if (track->startPointCount < 1 || track->startPointCount > vv::StartPoints::kMax) std::abort();
  if (track->splitPointCount < 0 || track->splitPointCount > vv::SplitPoints::kMax) std::abort();
  auto map = std::make_unique<vv::ResetMap>();
  try {
    map->Load("stage/data");
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  for (float x : {-150.0f, -99.9f, 0.0f, 37.5f, 99.9f, 100.0f})
    for (float z : {-100.0f, 0.0f, 50.0f, 250.0f}) {
      const int code = map->Lookup({x, 0.0f, z});
      if (code < 0 || code > 15) std::abort();
    }
  return 0;
}
