#include "world/ParticleSystem.h"

namespace vv {

ParticleSystem::~ParticleSystem() = default;

}  // namespace vv
