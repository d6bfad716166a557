// Runs bytes as a car's "body.ini" through its reader: the corners it
// gives, when it gives them, are finite and within reach of a car.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "car/CarBodyBoxes.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "car-body",
                               "CollisionFullMin = { -0.9, 0.1, -2.26 }\nCollisionFullMax = { 0.9, 1.4, 2.26 }\n"
                               "CollisionBottomMin = { -0.9, 0.1, -2.26 }\nCollisionBottomMax = { 0.9, 1, 2.26 }\n"
                               "CollisionTopMin = { -0.78, 1, -1.2 }\nCollisionTopMax = { 0.78, 1.4, 0.7 }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr const char* kPath = "data/cars/car01/body.ini";
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  vv::Vector3 corners[6];
  try {
    if (!vv::ReadCarBodyBoxes(kPath, corners)) return 0;
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  for (const vv::Vector3& c : corners)
    for (float v : {c.x, c.y, c.z})
      if (!(std::fabs(v) <= vv::kMaxBodyCorner)) std::abort();
  return 0;
}
