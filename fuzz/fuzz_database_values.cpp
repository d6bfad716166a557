// Reads text as the property database's source and, when it compiles,
// hands the database to the readers of its values rather than of its
// layout: the car rows (the list of cars, each car's parameters tuned stock,
// half and fully upgraded, its ratings, top speed and acceleration run),
// each car's engine sound table (loaded for a player's and a computer's car
// over the recording library, then run through revs, gears, damage and
// nitro) and the computer drivers' profiles. A value out of its range may
// stop with a fatal message; nothing may fault, overflow a conversion or
// index past a table.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzDataFile.h"
#include "ai/driver/AiProfile.h"
#include "audio/EngineSoundModel.h"
#include "audio/SoundSystem.h"
#include "car/CarDatabase.h"
#include "car/CarParameters.h"
#include "career/CareerGarage.h"
#include "core/PresentationRandom.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "platform/FakeAudioLibrary.h"

namespace {

// More rows only repeat the work; the demo database has six cars.
constexpr int kMostCars = 8;

void RunCar(vv::CarDatabase& database, int car) {
  for (float level : {0.0f, 0.5f, 1.0f}) {
    const vv::CarTuning tuning = vv::CarTuning::Uniform(level);
    (void)vv::CarParameters::ComputePerformanceLevels(database, car, tuning);
    vv::CarParameters p;
    p.Load(car);
    p.ApplyTuning(tuning);
    (void)p.TopSpeedKmh();
  }
}

void RunEngineSound(const std::string& table, bool computerCar) {
  vv::SoundSystem sound{std::make_unique<vv::platform::FakeAudioLibrary>()};
  vv::EngineSoundModel model(sound);
  model.Load(table.c_str(), computerCar);
  sound.LoadSampleBanks();
  model.Start();
  model.inputs.velocity = {5.0f, 0.0f, 0.0f};
  for (int frame = 0; frame < 60; ++frame) {
    model.inputs.targetRPM = float(frame % 20) * 500.0f;
    model.inputs.targetThrottle = (frame / 5) % 2 ? 1.0f : 0.0f;
    model.inputs.gear = frame / 10;
    model.inputs.damaged = frame >= 30;
    if (frame == 20) model.PlayGearShift();
    if (frame == 40) model.SetNitro(true);
    model.Update(frame == 50 ? 0.0f : 16.0f);
  }
  model.Stop();
}

void RunValues() {
  vv::Acquired<vv::CarDatabase> database;
  vv::CareerGarage garage;
  vv::CarParameters::RegisterTables(*database, garage);
  const int cars = std::min(garage.GetNumCars(), kMostCars);
  for (int car = 0; car < cars; ++car) RunCar(*database, car);
  for (int car = 0; car < cars; ++car) {
    const std::string table = vv::CarParameters::EngineSoundTable(car);
    if (table.empty()) continue;
    RunEngineSound(table, false);
    RunEngineSound(table, true);
  }
  for (int profile = 0; profile < 4; ++profile)
    for (int carClass = 0; carClass < 4; ++carClass) {
      vv::AiProfile block;
      (void)vv::LoadAiProfile(block, profile, carClass);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vv::fuzz::ThrowOnFatal();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::fuzz::ReadFuzzedDatabase(data, size, [] {
    vv::PresentationRandom::Generator().Seed(1);
    RunValues();
  });
  return 0;
}
