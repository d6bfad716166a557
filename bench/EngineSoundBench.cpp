// The engine sound model's frame for a grid of player cars over the real
// library's offline output (nothing rendered): one iteration is a second
// of game at 60 frames, so the time is the engines' CPU time per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/EngineSoundModel.h"
#include "audio/SoundSystem.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "platform/OpenAlAudio.h"
#include "platform/SampleImage.h"

namespace {

using namespace vv;

constexpr int kRate = 22050;

// Every sample name points at the same file, the one the benchmark writes below, so the
// cross-fades between low, mid, high and idle run without any recorded engine sounds.
constexpr const char* kEngineTable = R"(
Engine = {
  MinRPM = float(800), MaxRPM = float(7000), RPMSmooth = float(0.25), ThrottleSmooth = float(0.2),
  RPM_WobbleDrop = float(120), GearShiftGain = float(0.4), EngineMinDistance = float(6),
  LoadSystem = { SteadyState = float(0.3), ThrottleScale = float(0.55), AccelerationScale = float(0.02) },
  CrossFader = {
    OnLow_RPM = float(2000), OnMid_RPM = float(4000), OnHigh_RPM = float(6500),
    OffLow_RPM = float(2000), OffMid_RPM = float(4000), OffHigh_RPM = float(6500), Idle_RPM = float(900),
    RPMXFader = vector3{{1, 0, 1400}, {1, 1000, 3500}, {1, 2800, 5600}, {1, 4800, 8000}},
    LoadXFader = vector3{{1, 0, 0.6}, {1, 0.4, 1}},
  },
  Samples = {
    OnLow = string("engine.wav"), OnMid = string("engine.wav"), OnHigh = string("engine.wav"),
    OffLow = string("engine.wav"), OffMid = string("engine.wav"), OffHigh = string("engine.wav"),
    IdleSample = string("engine.wav"), GearShiftSample = string("engine.wav"),
  },
}
)";

void BM_EngineSoundFrames(benchmark::State& state) {
  const int cars = int(state.range(0));
  const std::filesystem::path previous = std::filesystem::current_path();
  // The process id in the name keeps two runs at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velvane-engine-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "data/sound");
  platform::PcmSound loop{kRate, 1, std::vector<int16_t>(kRate)};
  // 66 Hz fits a whole number of cycles into the one-second buffer, so the sample after the last
  // would equal the first (zero) and the loop repeats without a jump.
  for (int i = 0; i < kRate; ++i) loop.samples[size_t(i)] = int16_t(12000 * std::sin(2 * M_PI * 66.0 * i / kRate));
  const std::vector<uint8_t> wav = platform::EncodeWav(loop, 16);
  // The stream is a temporary: it is closed, and the file complete, at the end of this statement,
  // before a model asks for it.
  std::ofstream(dir / "data/sound/engine.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                                        std::streamsize(wav.size()));
  std::filesystem::current_path(dir);

  DbTable root;
  std::vector<uint8_t> image;
  std::string error;
  // Each stage needs the output of the one before; the first failure ends the chain and leaves its
  // message in error.
  if (!ParsePropertyDbSource(kEngineTable, &root, &error) || !WritePropertyDb(root, &image, &error) ||
      !LoadPropertyDbImage(image, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  {
    // The inner block destroys the sound system before the database is freed and the sample's
    // directory removed.
    SoundSystem sound(std::make_unique<platform::OpenAlAudio>());
    sound.InitDevice(platform::kAudioOutputOffline, 0, 4, kRate, false);
    std::vector<std::unique_ptr<EngineSoundModel>> models;
    for (int i = 0; i < cars; ++i) {
      models.push_back(std::make_unique<EngineSoundModel>(sound));
      models.back()->Load("Engine", false);
    }
    sound.LoadSampleBanks();
    for (auto& model : models) model->Start();
    // Time runs on across iterations, so the inputs keep moving instead of replaying the same
    // second.
    float time = 0.0f;
    for (auto _ : state) {
      for (int frame = 0; frame < 60; ++frame, time += 1.0f / 60.0f) {
        for (int i = 0; i < cars; ++i) {
          EngineSoundModel& model = *models[size_t(i)];
          // Targets swing between 500 and 6500 RPM, dipping below the table's MinRPM of 800;
          // adding i shifts each car's phase. At time 0, car 0 gets 3500 and car 1 about 6024.
          model.inputs.targetRPM = 3500.0f + 3000.0f * std::sin(time * 0.7f + float(i));
          model.inputs.targetThrottle = 0.5f + 0.5f * std::sin(time * 1.3f + float(i));
          model.inputs.front = {30.0f * std::cos(time + float(i)), 0.0f, 30.0f * std::sin(time + float(i))};
          model.inputs.velocity = {10.0f, 0.0f, 0.0f};
          // The step is in milliseconds, about 16.67, while time above counts seconds.
          model.Update(1000.0f / 60.0f);
        }
      }
    }
    // The models were built on the sound system, so they are stopped and destroyed while it still
    // exists.
    for (auto& model : models) model->Stop();
    models.clear();
  }
  FreePropertyDb();
  // The working directory is restored before the temporary one, current until now, is deleted.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  state.SetLabel("CPU time per second of game");
}
BENCHMARK(BM_EngineSoundFrames)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
