#pragma once

// The program's voice chat: start-up makes the network build its voice
// manager on the network's voice heap, installed in the network's context
// (the tick runs it, the transport hands it the voice blocks) and as the
// voice service of every session made while it lives. The audio device's
// layer, once it exists, is made here in place of the bare codec.

namespace vv {

void InstallProgramVoice();

}  // namespace vv
