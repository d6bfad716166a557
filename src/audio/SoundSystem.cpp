#include "audio/SoundSystem.h"

namespace vv {

namespace {

struct AudioState {
  bool open = false;
  bool disabled = false;
  bool definitions = false;
  int outputType = 0;
  int driver = 0;
  int speakerMode = 0;
  int mixingRate = 0;
  bool hardware3D = false;
  int doppler = 0;
};

AudioState g_audio;

}  // namespace

void SoundSystem::InitDevice(int outputType, int driver, int speakerMode, int mixingRate, bool hardware3D) {
  g_audio.outputType = outputType;
  g_audio.driver = driver;
  g_audio.speakerMode = speakerMode;
  g_audio.mixingRate = mixingRate;
  g_audio.hardware3D = hardware3D;
  g_audio.open = !g_audio.disabled;
}

void SoundSystem::LoadDefinitions() { g_audio.definitions = g_audio.open; }

void SoundSystem::Close() {
  g_audio.open = false;
  g_audio.definitions = false;
}

bool SoundSystem::IsOpen() { return g_audio.open; }
int SoundSystem::MixingRate() { return g_audio.mixingRate; }
int SoundSystem::SpeakerMode() { return g_audio.speakerMode; }
bool SoundSystem::DefinitionsLoaded() { return g_audio.definitions; }
bool SoundSystem::Disabled() { return g_audio.disabled; }
void SoundSystem::SetDisabled(bool disabled) { g_audio.disabled = disabled; }
void SoundSystem::SetDopplerEffects(int value) { g_audio.doppler = value; }
int SoundSystem::DopplerEffects() { return g_audio.doppler; }

void EchoEffect::Free() {}

void MusicPlayer::Shutdown() {}

void MusicPlayer::FreePlaylists(int) {}

}  // namespace vv
