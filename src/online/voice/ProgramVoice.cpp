/*
 * Chooses which voice manager a network gets and sets it up. InstallProgramVoice stores its
 * arguments in the globals and registers MakeProgramVoice, which later reads them when it is
 * handed a network's context.
 */
#include "online/voice/ProgramVoice.h"

#include <memory>
#include <utility>

#include "net/NetContext.h"
#include "net/Network.h"
#include "online/voice/VoiceCodec.h"
#include "online/voice/VoiceDevice.h"
#include "platform/VoiceCapture.h"

namespace vv {

namespace {

// Not owned. Null selects the bare codec, so no device, opener or pacer is made.
platform::AudioLibrary* g_audio = nullptr;
std::function<void(int)> g_publishChannel;
std::function<void()> g_captureOpened;

std::unique_ptr<platform::VoiceCapture> OpenCapture() {
  // The hook runs after the open and whatever it returned.
  std::unique_ptr<platform::VoiceCapture> capture = platform::OpenProgramVoiceCapture();
  if (g_captureOpened) g_captureOpened();
  return capture;
}

std::unique_ptr<NetTickPart> MakeProgramVoice(NetContext& context) {
  if (!g_audio) {
    auto codec = std::make_unique<VoiceCodec>(context.pools.VoiceHeap());
    codec->Install(context);
    return codec;
  }
  // The microphone (or VELVANE_VOICE_FILE) opens only when the player's
  // voice is first switched on.
  auto device = std::make_unique<VoiceDevice>(context.pools.VoiceHeap(), g_audio, nullptr);
  // The opener and publisher are set before the device is installed, and the pacer starts last,
  // when everything it may lead to is in place.
  device->SetCaptureOpener(&OpenCapture);
  if (g_publishChannel) device->SetChannelPublisher(g_publishChannel);
  device->Install(context);
  device->StartCapturePacer(20);
  return device;
}

}  // namespace

void InstallProgramVoice(platform::AudioLibrary* audio, std::function<void(int)> publishChannel,
                         std::function<void()> captureOpened) {
  // The globals are filled before the maker is registered, so it cannot run with old values.
  g_audio = audio;
  g_publishChannel = std::move(publishChannel);
  g_captureOpened = std::move(captureOpened);
  Network::SetVoiceMaker(&MakeProgramVoice);
}

}  // namespace vv
