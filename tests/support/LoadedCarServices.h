#pragma once

// What the game has loaded when a race loads its cars' files: a render
// device (headless in tests and benchmarks) with the texture cache, and the
// particle system with the cars' emitter, as start-up installs them.

#include "car/ParticleEmitter.h"
#include "core/RefCounted.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "world/CarParticleEmitter.h"
#include "world/ParticleSystem.h"

namespace vv::test {

class LoadedCarServices {
 public:
  explicit LoadedCarServices(Renderer* device) {
    SetCurrentRenderer(device);
    currentParticleEmitter = &emitter_;
  }
  ~LoadedCarServices() {
    currentParticleEmitter = nullptr;
    textures_->ReleaseBucket(2);
  }
  LoadedCarServices(const LoadedCarServices&) = delete;
  LoadedCarServices& operator=(const LoadedCarServices&) = delete;

 private:
  Acquired<TextureCache> textures_;
  Acquired<ParticleSystem> particles_;
  CarParticleEmitter emitter_;
};

}  // namespace vv::test
