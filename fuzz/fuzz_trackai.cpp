// The computer drivers' data file: bytes are read as "trackai.bin" into the
// track data of a race track; what loads is searched at points taken from
// the bytes, through the tree and along the chain from hints on every
// route. Seeds (written into an empty corpus folder) are valid files of
// each ending.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackFile.h"
#include "world/RaceTrack.h"

namespace {

// Sector i sits at angle 2*pi*i/sectors in the plane y = 0, with its edges 6 inside and 6 outside
// the radius. With 12 sectors and radius 40, sector 0 runs from (34, 0, 0) to (46, 0, 0) and each
// next one is 30 degrees on.
vv::AiTrackFile Ring(int sectors, float radius) {
  std::vector<vv::Vector3> inner, outer;
  for (int i = 0; i < sectors; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(sectors);
    inner.push_back(vv::Vector3{std::cos(a), 0.0f, std::sin(a)} * (radius - 6.0f));
    outer.push_back(vv::Vector3{std::cos(a), 0.0f, std::sin(a)} * (radius + 6.0f));
  }
  vv::AiTrackFile file;
  file.routes.push_back(vv::MakeAiRoute(0, inner, outer, 3.0f));
  return file;
}

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<vv::AiTrackFile> seeds;
  {
    vv::AiTrackFile file = Ring(12, 40.0f);
    std::vector<vv::Vector3> left, right;
    // The second route takes its edges from sectors 3, 4 and 5 of the ring, so both routes cover
    // the same ground there.
    for (int i = 3; i < 6; ++i) {
      left.push_back(file.routes[0].sectors[size_t(i)].left);
      right.push_back(file.routes[0].sectors[size_t(i)].right);
    }
    vv::AiRouteRecord alternative = vv::MakeAiRoute(1, left, right, 1.0f);
    alternative.hasProperties = true;
    file.routes.push_back(alternative);
    vv::JoinAlternativeRoute(file, 1, 3, 6);
    vv::StartPoint start;
    start.orientation = vv::Matrix4::Identity();
    // The ends at x = 34 and x = 46 are the ring's edges at sector 0, moved to z = 1.
    const vv::AiSplitLine split{{40, 0, 1}, {34, 0, 1}, {46, 0, 1}};
    file.endTag = vv::kAiTagPoints;
    file.pointSection = vv::WriteAiPointSection({&start, 1}, {&split, 1});
    vv::BuildAiSectorTree(file, 2);
    seeds.push_back(file);
  }
  // This seed keeps the default end tag and gets no tree.
  seeds.push_back(Ring(6, 20.0f));
  {
    vv::AiTrackFile file = Ring(8, 30.0f);
    file.endTag = vv::kAiTagTree;
    vv::BuildAiSectorTree(file, 3);
    seeds.push_back(file);
  }
  std::vector<std::vector<uint8_t>> bytes;
  for (const vv::AiTrackFile& file : seeds) bytes.push_back(vv::WriteAiTrackFile(file));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, Seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One object serves every input, so each run has to set its track again and unload it at the
  // end.
  static vv::AiTrackData* ai = vv::AiTrackData::Acquire();
  auto track = std::make_unique<vv::RaceTrack>();
  track->stagePath = "data/tracks/none/none/a/";
  ai->track = track.get();
  vv::routeSectorSearch = ai;
  const bool loaded = ai->LoadFromBytes({data, size}, "trackai.bin");
  // The route count must hold for a refused file too, so it is checked before looking at the
  // result.
  if (ai->routeCount < 0 || ai->routeCount > vv::AiTrackData::kRouteSlots) __builtin_trap();
  if (loaded) {
    // Twelve bytes make one point, for at most 64 points. The floats are raw bits, so NaN and
    // infinity reach the searches.
    for (size_t i = 0; i + 12 <= size && i < 64 * 12; i += 12) {
      vv::Vector3 p;
      std::memcpy(&p, data + i, 12);
      for (int r = 0; r < ai->routeCount; ++r) {
        // The point's number picks the hint, up to 63 whatever the route's length. A null hint
        // still goes to the search, but cannot be interpolated.
        vv::AiSector* hint = ai->routes[r].GetSector(int(i / 12));
        ai->FindSector(hint, p, 1000.0f);
        if (hint) hint->InterpolateLane(0.5f, 0.3f);
      }
      ai->FindSector(nullptr, p, ai->lapLength);
      ai->FindSectorOnMainRoute(p);
    }
    // The chain search too.
    ai->tree.Clear();
    // Here the byte offset itself is the sector index, so hints go 0, 12, 24 and so on up to 180.
    for (size_t i = 0; i + 12 <= size && i < 16 * 12; i += 12) {
      vv::Vector3 p;
      std::memcpy(&p, data + i, 12);
      ai->FindSector(ai->routes[0].GetSector(int(i)), p, 1.0e6f);
    }
  }
  // This also runs after a refused file, so nothing is carried into the next input.
  ai->Unload();
  vv::routeSectorSearch = nullptr;
  return 0;
}
