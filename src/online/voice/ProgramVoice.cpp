#include "online/voice/ProgramVoice.h"

#include <memory>

#include "net/NetContext.h"
#include "net/Network.h"
#include "net/peer/Session.h"
#include "online/voice/VoiceCodec.h"

namespace vv {

namespace {

// The codec as the network's voice manager: it stops being the sessions'
// voice service when it goes.
class ProgramCodec : public VoiceCodec {
 public:
  explicit ProgramCodec(NetContext& context) : VoiceCodec(context.pools.VoiceHeap()) {
    Install(context);
    net::SessionServices services = net::Session::DefaultServices();
    services.voice = this;
    net::Session::SetDefaultServices(services);
  }
  ~ProgramCodec() override {
    net::SessionServices services = net::Session::DefaultServices();
    if (services.voice == this) services.voice = nullptr;
    net::Session::SetDefaultServices(services);
  }
};

std::unique_ptr<NetTickPart> MakeProgramVoice(NetContext& context) { return std::make_unique<ProgramCodec>(context); }

}  // namespace

void InstallProgramVoice() { Network::SetVoiceMaker(&MakeProgramVoice); }

}  // namespace vv
