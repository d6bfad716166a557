#include "audio/SoundSystem.h"

namespace vv {

SoundSystem::~SoundSystem() = default;

}  // namespace vv
