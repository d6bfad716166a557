#include "world/ParticleSystem.h"

#include <memory>

namespace vv {

namespace {

// Room for the particles of every emitter alive at once; the real settings
// come from the property database with the effects.
constexpr size_t kDefaultPoolSize = 4096;
constexpr size_t kParticleBytes = 64;

std::unique_ptr<unsigned char[]> g_pool;
size_t g_poolSize = 0;

}  // namespace

void ParticleSystem::Init() {
  if (g_pool) return;
  g_pool = std::make_unique<unsigned char[]>(kDefaultPoolSize * kParticleBytes);
  g_poolSize = kDefaultPoolSize;
}

void ParticleSystem::Free() {
  g_pool.reset();
  g_poolSize = 0;
}

bool ParticleSystem::IsAllocated() { return g_pool != nullptr; }

size_t ParticleSystem::PoolSize() { return g_poolSize; }

}  // namespace vv
