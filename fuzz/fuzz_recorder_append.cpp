// Hands bytes to the recorders' appenders as a peer's keyframes and frames,
// the car's, the driver's and the stunt props' each from the start of the
// bytes, until one is refused, then plays the recordings back at each
// keyframe's time and the step after it (the props at their last frame's
// time and beyond). A refused keyframe or frame must leave the recording as
// it was, and playback must take whatever was appended.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzTarget.h"
#include "KeyframeGenerator.h"
#include "car/Ragdoll.h"
#include "core/BitStream.h"
#include "physics/RigidBody.h"
#include "replay/CarKeyframePacked.h"
#include "replay/CarRecorder.h"
#include "replay/DriverKeyframePacked.h"
#include "replay/DriverRecorder.h"
#include "replay/ObjectRecorder.h"
#include "replay/RecorderPools.h"

namespace {

using namespace vv;

constexpr int kMaxKeyframes = 128;
constexpr int kProps = 3;

// Three props at rest, listed with the props' recorder once.
RigidBody props[kProps];
ObjectRecorder* propRecorder = nullptr;

template <class Packed>
std::vector<int32_t> TimesOf(const BitStream& recording) {
  BitStream s(recording.Data(), recording.UsedBytes());
  Packed packed;
  std::vector<int32_t> times;
  while (s.ReadPosition() < recording.WritePosition() && packed.Read(s)) times.push_back(packed.time);
  return times;
}

std::vector<std::vector<uint8_t>> Seeds() {
  test::KeyframeGenerator generator(23);
  BitStream cars, drivers;
  CarKeyframePacked car;
  DriverKeyframePacked driver;
  CarKeyframe c;
  DriverKeyframe d;
  for (int i = 0; i < 12; ++i) {
    generator.NextCar(c);
    c.time = i * 200;
    car.FromKeyframe(c);
    car.Write(cars);
    generator.NextDriver(d);
    d.time = i * 150;
    driver.FromKeyframe(d);
    driver.Write(drivers);
  }
  std::vector<std::vector<uint8_t>> seeds;
  for (const BitStream* s : {&cars, &drivers}) seeds.emplace_back(s->Data(), s->Data() + s->UsedBytes());
  return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  RecorderPools::Program().Create(600, 120, 1, 1);
  static ObjectRecorder recorder;
  for (RigidBody& body : props) {
    body.flags = kBodyConstructed | kBodyInWorld;
    recorder.AddObject(body);
  }
  recorder.Start(kProps, 1000000);
  propRecorder = &recorder;
  vv::fuzz::WriteSeeds(*argc, *argv, Seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CarRecorder car;
  DriverRecorder driver;
  BitStream carBytes(data, size), driverBytes(data, size);
  for (int i = 0; i < kMaxKeyframes; ++i) {
    const uint32_t end = car.stream.WritePosition();
    if (!car.AppendFromStream(carBytes)) {
      if (car.stream.WritePosition() != end) __builtin_trap();
      break;
    }
  }
  for (int i = 0; i < kMaxKeyframes; ++i) {
    const uint32_t end = driver.stream.WritePosition();
    if (!driver.Append(driverBytes)) {
      if (driver.stream.WritePosition() != end) __builtin_trap();
      break;
    }
  }
  car.Start(CarRecorder::kPlay);
  for (int32_t t : TimesOf<CarKeyframePacked>(car.stream))
    for (int32_t at : {t, t == INT32_MAX ? t : t + 10}) {
      const CarRecorder::Step step = car.Seek(at);
      if (step == CarRecorder::Step::kInterpolate || step == CarRecorder::Step::kControls)
        CarKeyframe::Interpolate(car.previous, car.current, 0.5f);
    }
  Ragdoll ragdoll;
  driver.Start(2);
  for (int32_t t : TimesOf<DriverKeyframePacked>(driver.stream)) driver.Play(ragdoll, t);

  ObjectRecorder& objects = *propRecorder;
  objects.EmptyStream();
  objects.ResetSlots(ObjectRecorder::kPlay);
  BitStream frameBytes(data, size);
  for (int i = 0; i < kMaxKeyframes; ++i) {
    const uint32_t end = objects.Stream().WritePosition();
    if (!objects.AppendFrame(frameBytes)) {
      if (objects.Stream().WritePosition() != end) __builtin_trap();
      break;
    }
  }
  const int32_t last = objects.LastFrameTime();
  for (int32_t t : {0, 199, last, last == INT32_MAX ? last : last + 1, INT32_MAX}) objects.Step(t);
  return 0;
}
