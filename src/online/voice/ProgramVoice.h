#pragma once

// The program's voice chat: start-up makes the network build its voice
// manager on the network's voice heap, installed in the network's context
// (the tick runs it, the transport hands it the voice blocks) and as the
// voice service of every session made while it lives. With an audio
// library it is the voice device (capture, playback on a channel of its
// own); without one, the bare codec.

#include <functional>

namespace vv {

namespace platform {
class AudioLibrary;
}

// Must come before the network is made: the network builds its voice when
// it is constructed. `publishChannel` learns the device's playback channel
// (the sound system keeps it out of stop-all); `captureOpened` runs when the
// device opens the microphone (or the voice file), which starts recording.
void InstallProgramVoice(platform::AudioLibrary* audio = nullptr, std::function<void(int)> publishChannel = {},
                         std::function<void()> captureOpened = {});

}  // namespace vv
