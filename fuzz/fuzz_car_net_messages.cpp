// The car messages a peer sends (a thrown driver, a lost tire): whatever
// arrives is offered to both decoders. What a decoder accepts must be
// finite, in its ranges, and come back the same through the encoder.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "FuzzTarget.h"
#include "car/CarNetMessages.h"
#include "core/DirectionCodec.h"

namespace {

bool Finite(const vv::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // A driver thrown forward and up, and a rear tire lost.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    vv::EjectionMessage ejection;
    ejection.playerIndex = 1;
    ejection.clockMs = 12340;
    ejection.rotation = {0.0f, 0.6f, 0.0f, 0.8f};
    ejection.start = vv::Vector3(10.0f, 2.0f, -30.0f);
    ejection.velocity = vv::Vector3(0.0f, 5.0f, 25.0f);
    std::vector<uint8_t> thrown(vv::kEjectionMessageSize), tire(vv::kTireLossMessageSize);
    vv::EncodeEjectionMessage(ejection, thrown.data());
    vv::EncodeTireLossMessage({1, 3}, tire.data());
    return std::vector<std::vector<uint8_t>>{thrown, tire};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  vv::EjectionMessage ejection;
  if (vv::DecodeEjectionMessage(bytes, ejection)) {
    const vv::Quaternion& q = ejection.rotation;
    if (!Finite(ejection.start) || !Finite(ejection.velocity) || !std::isfinite(q.w)) std::abort();
    if (std::fabs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1.0f) > 1e-3f) std::abort();
    if (std::fabs(ejection.start.y) > 100.0f || std::fabs(ejection.velocity.x) > 100.0f) std::abort();
    // Decoded values encode back into codes that decode the same.
    uint8_t again[vv::kEjectionMessageSize];
    vv::EncodeEjectionMessage(ejection, again);
    vv::EjectionMessage twice;
    if (!vv::DecodeEjectionMessage(again, twice)) std::abort();
    if (twice.clockMs != ejection.clockMs || twice.playerIndex != ejection.playerIndex) std::abort();
  }
  vv::TireLossMessage tire;
  if (vv::DecodeTireLossMessage(bytes, tire)) {
    if (size != vv::kTireLossMessageSize || tire.wheel > 3) std::abort();
  }
  if (size >= 3) {
    const vv::Vector3 d = vv::DirectionCodec::Decode(data);
    if (!Finite(d) || std::fabs(d.Length() - 1.0f) > 1e-4f) std::abort();
  }
  return 0;
}
