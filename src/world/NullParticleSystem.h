#pragma once

#include <memory>

#include "world/ParticleSystem.h"

namespace vv {

// Only the pool, so that start-up and shutdown keep their order and their
// memory.
// Stand-in: the world's particle effects, with their settings from the property database.
class NullParticleSystem : public ParticleSystem {
 public:
  // Room for the particles of every emitter alive at once.
  static constexpr size_t kDefaultPoolSize = 4096;
  static constexpr size_t kParticleBytes = 64;

  size_t PoolSize() const override { return kDefaultPoolSize; }

 private:
  std::unique_ptr<unsigned char[]> pool_ = std::make_unique<unsigned char[]>(kDefaultPoolSize * kParticleBytes);
};

}  // namespace vv
