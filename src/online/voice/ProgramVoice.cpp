#include "online/voice/ProgramVoice.h"

#include <memory>

#include "net/NetContext.h"
#include "net/Network.h"
#include "online/voice/VoiceCodec.h"

namespace vv {

namespace {

std::unique_ptr<NetTickPart> MakeProgramVoice(NetContext& context) {
  auto codec = std::make_unique<VoiceCodec>(context.pools.VoiceHeap());
  codec->Install(context);
  return codec;
}

}  // namespace

void InstallProgramVoice() { Network::SetVoiceMaker(&MakeProgramVoice); }

}  // namespace vv
