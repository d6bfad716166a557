#pragma once

// The game devices' system library (the device manager's, which SDL loads
// when its device subsystems start) loaded now, on the calling thread, and
// kept until SDL quits. Call it before the video codec's libraries load on
// their thread (VideoDecoder::LoadLibrariesAhead): a library loads under the
// loader's one lock, so the input manager's start would otherwise wait for
// the whole codec, and the start goes on beside that load instead.

namespace vv::platform {

void LoadDeviceLibrariesNow();

}  // namespace vv::platform
