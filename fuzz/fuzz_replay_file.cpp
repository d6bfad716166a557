// Reads bytes as a replay file into a small race of two participants with
// three props, as LoadReplay does: read whole and checked against the
// race's buffers, then installed into the recorders and played through;
// and the same bytes as a single-car file. Counts and lengths beyond the
// buffers must be refused before anything of their size is made.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "FuzzTarget.h"
#include "KeyframeGenerator.h"
#include "RecordedKeyframes.h"
#include "core/ByteReader.h"
#include "physics/RigidBody.h"
#include "replay/CarRecorder.h"
#include "replay/DriverRecorder.h"
#include "replay/ObjectRecorder.h"
#include "replay/RaceEventLog.h"
#include "replay/RecorderPools.h"
#include "replay/ReplayFile.h"

namespace {

using namespace vv;

// Sizes the pools, the recorder arrays and the limits alike, but the recorder pairs passed to
// ReplayFile::Write in Seeds are spelled out by hand, so a change here needs one there too.
constexpr int kParticipants = 2;

// The race: its pools, recorders and props, made once.
struct Race {
  Race() {
    RecorderPools::Program().Create(600, 120, kParticipants, kParticipants);
    for (int i = 0; i < 3; ++i) {
      // A deque does not move its elements as it grows at the end, so the reference handed to
      // AddObject stays valid while later props are added.
      RigidBody& b = bodies.emplace_back();
      b.flags = kBodyConstructed | kBodyInWorld;
      b.SetPosition({float(i), 1.0f, 0.0f});
      objects.AddObject(b);
    }
    objects.Start(3, 100000);
  }
  // Sizes and counts are asked of the pools and the object recorder themselves, so the reader is
  // held to the buffers that really exist.
  ReplayLimits Limits() const {
    ReplayLimits limits;
    limits.participants = kParticipants;
    limits.carBufferBytes = RecorderPools::Program().CarBufferBytes();
    limits.driverBufferBytes = RecorderPools::Program().DriverBufferBytes();
    limits.objectsHere = objects.ObjectCount();
    limits.eventLog = true;
    return limits;
  }
  CarRecorder cars[kParticipants];
  DriverRecorder drivers[kParticipants];
  std::deque<RigidBody> bodies;
  ObjectRecorder objects;
  RaceEventLog log;
};

// Built on the first call and shared by seeding and every input, so what one input installs is
// still there when the next one starts.
Race& TheRace() {
  static Race race;
  return race;
}

std::vector<std::vector<uint8_t>> Seeds() {
  Race& race = TheRace();
  test::KeyframeGenerator generator(5);
  for (int p = 0; p < kParticipants; ++p) {
    CarKeyframe c;
    DriverKeyframe d;
    race.cars[p].packed.Clear();
    race.drivers[p].packed.Clear();
    race.cars[p].stream.Clear();
    race.drivers[p].stream.Clear();
    for (int i = 0; i < 4; ++i) {
      generator.NextCar(c);
      // Replaces the generated time with an even spacing: 0, 200, 400 and 600.
      c.time = i * 200;
      race.cars[p].packed.FromKeyframe(c);
      race.cars[p].packed.Write(race.cars[p].stream);
      generator.NextDriver(d);
      race.drivers[p].packed.FromKeyframe(d);
      race.drivers[p].packed.Write(race.drivers[p].stream);
    }
    // The keyframes went straight into the streams, so the counts are set by hand to match the
    // four passes above.
    race.cars[p].count = race.drivers[p].count = 4;
  }
  race.objects.ResetSlots(ObjectRecorder::kRecord);
  // Over 41 steps the middle prop alone is moved, from x = 1 at t = 0 to x = 5 at t = 400.
  for (int32_t t = 0; t <= 400; t += 10) {
    race.bodies[1].flags |= kBodyEnabled;
    race.bodies[1].SetPosition({1.0f + float(t) * 0.01f, 1.0f, 0.0f});
    race.objects.Step(t);
  }
  PreRace preRace{};
  preRace.Rules = GR_STUNT;
  // A local log, so seeding leaves the shared race's own log alone.
  RaceEventLog log;
  log.StartRecording();
  Message m;
  m.id = 6001;
  m.SetCategory();
  log.Record(m);
  log.StopRecording();
  std::vector<std::vector<uint8_t>> seeds(2);
  ReplayFile::Write(preRace, std::vector<PlayerInfo>(kParticipants, PlayerInfo{}),
                    {{&race.cars[0], &race.drivers[0]}, {&race.cars[1], &race.drivers[1]}}, &race.objects, &log,
                    seeds[0]);
  // The second seed is one car's stream without the replay around it, the form LoadFromStream
  // takes.
  race.cars[0].SaveToStream(seeds[1]);
  return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, Seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Race& race = TheRace();
  ReplayContents contents;
  std::string reason;
  if (ReplayFile::Read(data, size, race.Limits(), contents, reason)) {
    for (int p = 0; p < kParticipants; ++p) {
      race.cars[p].Install(contents.cars[size_t(p)]);
      race.drivers[p].Install(contents.drivers[size_t(p)]);
      test::CarKeyframesOf(race.cars[p].stream);
      test::DriverKeyframesOf(race.drivers[p].stream);
    }
    race.objects.Install(contents.objects);
    if (contents.hasEventLog) race.log.Install(std::move(contents.eventLog));
    // Starts before time zero and runs well past the 400 at which the seed's object recording
    // ends.
    for (int32_t t = -200; t <= 2000; t += 50) race.objects.Step(t);
  }
  // A fresh reader from the first byte, used whether or not the bytes passed as a whole replay.
  ByteReader in(data, size);
  if (race.cars[0].LoadFromStream(in)) test::CarKeyframesOf(race.cars[0].stream);
  return 0;
}
