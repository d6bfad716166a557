// Reads bytes as a peer or a replay file would hand them over: runs of car,
// driver and object packed keyframes, each kind from a cleared keyframe,
// decoded and written again; the legacy records and the file forms in
// whole records. No read may leave the bytes given.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "KeyframeGenerator.h"
#include "core/BitStream.h"
#include "replay/CarKeyframe.h"
#include "replay/CarKeyframePacked.h"
#include "replay/DriverKeyframe.h"
#include "replay/DriverKeyframePacked.h"
#include "replay/LegacyCarRecord.h"
#include "replay/LegacyDriverRecord.h"
#include "replay/ObjectKeyframe.h"
#include "replay/ObjectKeyframePacked.h"

namespace {

using namespace vv;

constexpr int kMaxKeyframes = 64;

// Reads keyframes until the stream fails, decoding each and writing it to a
// second stream, and encodes the decoded one again into a third.
template <class Packed, class Keyframe>
void ReadRun(const uint8_t* data, size_t size) {
  BitStream in(data, size), copy, again;
  Packed reader, writer;
  reader.Clear();
  writer.Clear();
  Keyframe k;
  for (int i = 0; i < kMaxKeyframes && reader.Read(in); ++i) {
    reader.ToKeyframe(k);
    reader.Write(copy);
    writer.FromKeyframe(k);
    writer.Write(again);
  }
}

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  test::KeyframeGenerator generator(11);
  BitStream cars, drivers, objects;
  CarKeyframePacked car;
  DriverKeyframePacked driver;
  ObjectKeyframePacked object;
  car.Clear();
  driver.Clear();
  object.Clear();
  CarKeyframe c;
  DriverKeyframe d;
  ObjectKeyframe o;
  for (int i = 0; i < 8; ++i) {
    generator.NextCar(c);
    car.FromKeyframe(c);
    car.Write(cars);
    generator.NextDriver(d);
    driver.FromKeyframe(d);
    driver.Write(drivers);
    generator.NextObject(o);
    object.FromKeyframe(o);
    object.Write(objects);
  }
  for (const BitStream* s : {&cars, &drivers, &objects}) seeds.emplace_back(s->Data(), s->Data() + s->UsedBytes());
  uint8_t file[DriverKeyframe::kFileBytes];
  d.ToFileBytes(file);
  seeds.emplace_back(file, file + sizeof file);
  c.ToFileBytes(file);
  seeds.emplace_back(file, file + CarKeyframe::kFileBytes);
  return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, Seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadRun<CarKeyframePacked, CarKeyframe>(data, size);
  ReadRun<DriverKeyframePacked, DriverKeyframe>(data, size);
  ReadRun<ObjectKeyframePacked, ObjectKeyframe>(data, size);

  CarKeyframePacked car;
  car.Clear();
  CarKeyframe carKeyframe;
  BitStream out;
  for (size_t at = 0; at + LegacyCarRecord::kBytes <= size; at += LegacyCarRecord::kBytes) {
    LegacyCarRecord record;
    std::memcpy(record.bytes, data + at, LegacyCarRecord::kBytes);
    car.FromLegacy(record);
    car.ToKeyframe(carKeyframe);
    car.Write(out);
  }
  DriverKeyframePacked driver;
  driver.Clear();
  DriverKeyframe driverKeyframe;
  for (size_t at = 0; at + LegacyDriverRecord::kBytes <= size; at += LegacyDriverRecord::kBytes) {
    LegacyDriverRecord record;
    std::memcpy(record.bytes, data + at, LegacyDriverRecord::kBytes);
    driver.FromLegacy(record);
    driver.ToKeyframe(driverKeyframe);
    driver.Write(out);
  }

  std::string error;
  for (size_t at = 0; at + CarKeyframe::kFileBytes <= size; at += CarKeyframe::kFileBytes)
    if (carKeyframe.FromFileBytes(data + at, error)) car.FromKeyframe(carKeyframe);
  for (size_t at = 0; at + DriverKeyframe::kFileBytes <= size; at += DriverKeyframe::kFileBytes)
    if (driverKeyframe.FromFileBytes(data + at, error)) driver.FromKeyframe(driverKeyframe);
  return 0;
}
