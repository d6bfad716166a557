// Runs arbitrary text as "chassis_sounds.qed" and as "surface_sounds.qed"
// (with the data readers' budget) and loads the chassis and the surface
// sounds from it into a sound system over the recording library; then
// frames with wheels on every ground number, impulse types and materials
// in and beyond the tables, in and out of the water. Bad tables may be
// refused with a fatal message; nothing may fault, divide by zero or index
// past a table.

#include <cstddef>
#include <cstdint>

#include "FuzzSoundTables.h"
#include "audio/ChassisSounds.h"
#include "audio/SurfaceSounds.h"
#include "car/CarAudio.h"

namespace {

// One file with the tables of both, so that mutation starts from one each
// loader reads through.
constexpr const char* kSeed =
    "MinDistance = 4 NominalPitch = 10 MinPitch = 0.5 MaxPitch = 2 PitchScale = 0.5 SurfaceCount = 2\n"
    "Samples = { { Smooth = 0.5, Roll = 'r.wav', Slide = 's.wav', ChassisResonanceVolume = 0.3,\n"
    "  VolumeFader = { FadeStart = 0, FadeEnd = 2 },\n"
    "  SlideXFader = { FadeStart = 1, FadeEnd = 3, GainRoll = 1, GainSlide = 1 } },\n"
    "  { Smooth = 1, Roll = 'r2.wav', VolumeFader = { FadeStart = 1, FadeEnd = 1 } } }\n"
    "ChassisResonance = { Wave = 'h.wav', WaterWave = 'w.wav', MaxSpeed = 15 }\n"
    "WaterImpact = { Wave = 'e.wav', MaxSpeed = 0 }\n"
    "TireImpulseSampleCount = 1 TireImpulseSamples = { { Wave = 'i.wav' } }\n"
    "TireImpulseCount = 2 ImpulseSyncSpeed = 20\n"
    "TireImpulse = { { SampleHandle = 1, Hardness = 1, GainMulti = 1 }, { SampleHandle = 7, Hardness = 0 } }\n"
    "SurfaceRattleCount = 1 SurfaceRattle = { { SampleCount = 2, Wave01 = 'a.wav', Wave02 = 'b.wav',\n"
    "  MaterialID = 13, TimeInterval = 50, SyncSpeed = 0, Gain = 1 } }\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitSoundTableTarget(argc, argv, kSeed);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::fuzz::SoundTableRun run(data, size, "chassis_sounds.qed");
  vv::ChassisSounds chassis(run.sound);
  vv::SurfaceSounds surface(run.sound);
  try {
    chassis.LoadFrom(run.file, vv::ChassisSounds::kPath, size % 2 == 1);
  } catch (const vv::fuzz::Fatal&) {
  }
  try {
    surface.LoadFrom(run.file, vv::SurfaceSounds::kPath);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  chassis.Start();
  surface.Start();
  vv::ChassisSound record;
  for (int frame = 0; frame < 40; ++frame) {
    vv::ChassisInputs in;
    in.speed = float(frame % 7) * 5.0f;
    in.angularSpeed = float(frame % 3);
    in.waterHeight = frame % 10 < 5 ? 1.0f : -1.0f;
    in.mode = frame % 2;
    in.suspension = 0.5f;
    in.resonanceInput = 0.25f;
    for (int w = 0; w < 4; ++w) {
      in.impulseType[size_t(w)] = (frame + w) % 40 - 2;
      in.material[size_t(w)] = (frame * 3 + w) % 16;
      surface.SetWheel(w, (frame + w) % 16 - 1, float(frame * 100), float(w) - 1.5f, float(frame % 5) - 2.0f,
                       float(frame));
    }
    chassis.Update(in, 10.0f, &record);
    surface.Update({}, {}, 255);
  }
  chassis.Stop();
  surface.Stop();
  return 0;
}
