#include "replay/CarStateRecord.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "car/Car.h"
#include "core/LittleEndian.h"

namespace vv {

namespace {

uint8_t* PutFloat(uint8_t* p, float f) {
  StoreLE32(p, std::bit_cast<uint32_t>(f));
  return p + 4;
}

uint8_t* PutVector(uint8_t* p, const Vector3& v) { return PutFloat(PutFloat(PutFloat(p, v.x), v.y), v.z); }

uint8_t Unit(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

void CarStateRecord::Pack(Car& car, uint8_t out[kBytes]) {
  const RigidBody& body = car.Body();
  StoreLE32(out, uint32_t(car.clockMs));
  uint8_t* p = PutVector(out + 4, body.Position());
  Quaternion q = body.orientation;
  if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
  p = PutFloat(PutFloat(PutFloat(p, q.x), q.y), q.z);
  p = PutVector(p, body.linearVelocity);
  p = PutFloat(PutFloat(p, body.angularVelocity.x), body.angularVelocity.y);
  *p++ = Unit(car.controls.throttle);
  *p++ = Unit(car.controls.brake);
  *p++ = Unit((car.controls.steering + 1.0f) * 0.5f);
}

}  // namespace vv
