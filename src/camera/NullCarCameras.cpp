#include "camera/NullCarCameras.h"

namespace vv {

// The library's one translation unit until the camera manager joins it.
void NullCarCameras::ActivateFor(Car&) {}

}  // namespace vv
