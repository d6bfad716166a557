#pragma once

// The particle system as the application starts and stops it. The particle
// effects themselves come with the world; until then the pool is all there
// is, so that start-up and shutdown keep their order.

#include <cstddef>

namespace vv {

class ParticleSystem {
 public:
  // Reads the particle settings and allocates the particle pool; called once
  // after the window and audio exist. A second call keeps the pool.
  static void Init();
  // Frees the pool and clears the allocated flag (safe without a pool).
  static void Free();
  static bool IsAllocated();
  static size_t PoolSize();
};

}  // namespace vv
