// Eight computer drivers racing on the demo loop: the drivers' own work of
// one 10 ms sub-step (their progress, lanes, driving step and controls),
// timed on its own after the start (mean, 99th percentile and the heap
// allocations inside, which must be zero). The cars' step runs untimed
// between.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchIterations.h"
#include "CarBenchSupport.h"
#include "DemoLoop.h"
#include "DemoTrackAi.h"
#include "StepTimes.h"
#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackFile.h"
#include "ai/trackdata/AiTrackSectors.h"
#include "car/CarRaceStep.h"
#include "physics/CollisionMeshWriter.h"
#include "world/RaceTrack.h"

namespace vv {
namespace {

// Races the drivers round a flat loop built in memory and hands only the time of the `drive`
// lambda to the library. The setup publishes the track, its sectors and the race through globals,
// then creates the cars and registers their drivers. Each call of `step` runs one sub-step: a
// frame update on every second one, the drivers' four passes, then StepCars. The teardown clears
// the globals again before the track and the sectors they point to go away.
constexpr int kDrivers = 8;
constexpr int kWarmUpSteps = 1000;  // the countdown and the start's jostle
constexpr int kMeasuredSteps = 1000;

class BenchAiPlayer : public AiPlayer {
 public:
  using AiPlayer::AiPlayer;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override { bench::BuildDemoBody(car); }
};

void BM_AiDriversSubStepEight(benchmark::State& state) {
  bench::LoadDemoDatabase();
  auto track = std::make_unique<bench::FlatTrack>();
  std::vector<uint8_t> bytes;
  std::string error;
  if (!WriteCollisionMesh(bench::DemoLoop().collision, CollisionWriteOptions{}, bytes, error) ||
      !track->mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error))
    std::abort();
  // Indexed by surface id: id 1 takes dynamics 3, while ids 2 and 5 share dynamics 1.
  const int dynamics[] = {0, 3, 1, 2, 4, 1};  // road, kerb, grass, wall, dirt, pool bed
  for (int id = 0; id < 6; ++id) track->surfaces[id].dynamics = dynamics[id];
  currentTrackServices = track.get();
  auto raceTrack = std::make_unique<RaceTrack>();
  raceTrack->stagePath = "data/tracks/none/none/a/";
  {
    Acquired<AiTrackData> ai;
    ai->track = raceTrack.get();
    AiTrackFile file;
    demo::BuildDemoTrackAi(bench::DemoLoop(), file, error);
    ai->LoadFromBytes(WriteAiTrackFile(file), "trackai.bin");
    AiTrackSectors sectors(*ai);
    trackSectors = &sectors;
    Player::race = PlayerRaceContext{};
    Player::race.track = raceTrack.get();

    std::vector<std::unique_ptr<AiPlayer>> drivers;
    std::vector<Player*> participants;
    std::vector<Car*> cars;
    for (int n = 1; n <= kDrivers; ++n) {
      drivers.push_back(std::make_unique<BenchAiPlayer>(n, n, 0));
      AiPlayer& d = *drivers.back();
      d.CreateCar(nullptr, 0);
      d.car->SetInWorld(true);
      // Wraps when there are fewer start points than drivers: with four points, the fifth driver
      // gets point 0 again.
      const StartPoint& start = raceTrack->startPoints[(n - 1) % raceTrack->startPointCount];
      d.car->Teleport(start.position, start.orientation, 0.0f);
      d.ResetForRace();
      d.ResetAiState(0);
      participants.push_back(&d);
      cars.push_back(d.car);
    }
    // This assignment resets the whole race state, so it must come before the participants are
    // set. They are raw pointers; `drivers` keeps the ownership.
    AiPlayer::aiRace = AiRace{};
    AiPlayer::aiRace.SetParticipants(participants);
    AiPlayer::aiRace.running = true;
    PhysicsWorld& world = track->world;
    int32_t clock = -3000;
    int subStep = 0;
    auto drive = [&] {
      // Each pass finishes for all drivers before the next begins, so lanes are updated when every
      // driver's state is already current.
      for (auto& d : drivers) d->UpdateState(world, false);
      for (auto& d : drivers) d->UpdateLanes(world, false);
      for (auto& d : drivers) d->StepDriving(world, false);
      for (auto& d : drivers) d->StepControls(world, false);
    };
    // One sub-step of the race; the drivers' part through `time`.
    auto step = [&](auto&& time) {
      // A frame is two sub-steps: the even one opens it with Update, the odd one closes it with
      // UpdateAfterStep and moves the clock on by 20 ms.
      if (subStep % 2 == 0) {
        AiPlayer::aiRace.clock = clock;
        AiPlayer::aiRace.rulesTime = std::max(clock, 0);
        for (auto& d : drivers) {
          // Cars are held while the clock is negative. From -3000 at 20 per frame that is 150
          // frames, or 300 of the 1000 warm-up sub-steps, so the clock stands at 7000 when timing
          // starts.
          d->overrideBits = clock < 0 ? Player::kOverrideHold : 0;
          d->Update(clock, 20);
        }
      }
      time(drive);
      StepCars(world, cars);
      if (subStep % 2 == 1) {
        for (auto& d : drivers) d->UpdateAfterStep();
        clock += 20;
      }
      ++subStep;
    };
    for (int i = 0; i < kWarmUpSteps; ++i) step([](auto& f) { f(); });
    bench::StepTimes times(kMeasuredSteps);
    for (auto _ : state) step([&](auto& f) { times.Time(state, f); });
    times.Report(state);
    float speed = 0.0f;
    for (auto& d : drivers) speed += d->Speed() / kDrivers;
    state.counters["mean_speed"] = speed;

    // Done while the drivers still exist, as `cars` holds only raw pointers taken from them.
    for (Car* car : cars) car->SetInWorld(false);
    drivers.clear();
    trackSectors = nullptr;
    AiPlayer::aiRace = AiRace{};
    Player::race = PlayerRaceContext{};
    ai->Unload();
  }
  currentTrackServices = nullptr;
  FreePropertyDb();
}
BENCHMARK(BM_AiDriversSubStepEight)->Iterations(bench::Iterations(kMeasuredSteps))->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vv
