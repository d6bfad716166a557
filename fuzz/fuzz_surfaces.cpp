// Runs bytes as the tracks' surface script ("surfaces.qed") and reads its
// surface table into a track, with three tyre sets in the database to name.
// Every surface taken has a tyre set of the table and finite, non-negative
// physics values; a bad entry may end in the fatal message naming the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "world/Track.h"

namespace {

constexpr const char* kPath = "data/global/dynamics/surfaces.qed";
constexpr const char* kTyres = "Data.Physics.TireDynamics";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::EnterScratchGameFolder("surfaces");
  vv::fuzz::LoadDatabaseSource(
      "Data = { Physics = { TireDynamics = { Asphalt = { Grip = float(1) }, Grass = { Grip = float(0.7) },"
      " Water = { Grip = float(0.2) } } } }");
  vv::fuzz::WriteSeedText(*argc, *argv,
                          "Surfaces = {\n { Dynamics = 'Asphalt', Reset = 0, CollisionSound = 1, SurfaceSound = 1,\n"
                          "  Friction = 1.0, BodyFriction = 0.6, Stiffness = 1.0, Roughness = 0.0, Damage = 1.0,\n"
                          "  RoadEffect1 = {4, 0}, RoadEffect2 = {0, 0}, BodyEffect1 = {0, 0}, SkidMarks = 1,\n"
                          "  Sparks = true, BodyCollision = true, CameraCollision = true, RayCollision = false },\n"
                          " { Dynamics = 'Water', Reset = 2, Friction = 0.2, SkidMarks = 0, RayCollision = true } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::fuzz::UnlockScriptHeap();
  vv::ScriptState state("settings");
  vv::fuzz::RunDataChunk(state, data, size, kPath);
  vv::Track track;
  try {
    track.ReadSurfaces(state.State(), kPath, kTyres, nullptr, 1.0f);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  if (lua_gettop(state.State()) != 0) std::abort();
  for (const vv::SurfaceType& s : track.GetSurfaces()) {
    if (s.dynamics < -1 || s.dynamics > 2) std::abort();
    for (float v : {s.friction, s.bodyFriction, s.stiffness, s.roughness, s.damage})
      if (!(v >= 0.0f) || !std::isfinite(v)) std::abort();
  }
  return 0;
}
