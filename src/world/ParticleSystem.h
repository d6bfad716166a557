#pragma once

// The particle system as the application starts and stops it: made once the
// window and audio exist (reading the particle settings and allocating the
// particle pool), ended first at the application's shutdown. Program-wide
// (RefCounted); start-up installs the implementation.

#include <cstddef>

#include "core/RefCounted.h"

namespace vv {

class ParticleSystem : public RefCounted<ParticleSystem> {
 public:
  virtual ~ParticleSystem();
  virtual size_t PoolSize() const = 0;
};

}  // namespace vv
