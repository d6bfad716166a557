#include "platform/DeviceLibraries.h"

#include <SDL.h>

namespace vv::platform {

void LoadDeviceLibrariesNow() {
  // The force-feedback subsystem holds the device manager's library for as
  // long as it runs, and the pads' subsystems share it; unlike theirs it
  // adds no work to each frame's event pump. Held once for the program.
  static const bool held = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
  (void)held;
}

}  // namespace vv::platform
