// The script table `AUDIO`: the menu sounds and the title music for the
// menu scripts.

#include <cmath>

#include "audio/MusicPlayer.h"
#include "audio/SoundSystem.h"
#include "script/ScriptRegistration.h"

namespace vv {

namespace {

int PlayMenuSound(lua_State* L) {
  if (SoundSystem* sound = SoundSystem::Instance())
    sound->PlayMenuSound(int(std::lround(double(lua_tonumber(L, 1)))));
  return 0;
}

int PlayTitleMusic(lua_State*) {
  SoundSystem* sound = SoundSystem::Instance();
  if (!sound) return 0;
  if (MusicPlayer* music = MusicPlayer::Instance(); music && sound->MusicAvailable())
    music->Play(MusicPlayer::kPlaylistTitle, true);
  // The menus come back after a pause or a load: the effects are heard again.
  sound->PushMasterVolume();
  sound->SetEffectsMuted(false);
  return 0;
}

int StopMusic(lua_State*) {
  if (MusicPlayer* music = MusicPlayer::Instance()) music->Stop();
  return 0;
}

int ResetSpeakerMode(lua_State*) { return 0; }

// Whether the sound system plays nothing: it did not open, or its mix has
// no device to play on (none opens, or setup chose none). The menus tell
// the player, who would otherwise only hear silence.
int IsSilent(lua_State* L) {
  SoundSystem* sound = SoundSystem::Instance();
  lua_pushboolean(L, sound && (!sound->IsOpen() || sound->Library().GetOutput() == platform::kAudioOutputNoSound));
  return 1;
}

const ScriptRegistration kAudioFunctions[] = {
    {"PlayMenuSound", &PlayMenuSound, 0},
    {"PlayTitleMusic", &PlayTitleMusic, 0},
    {"StopMusic", &StopMusic, 0},
    {"ResetSpeakerMode", &ResetSpeakerMode, 0},
    {"IsSilent", &IsSilent, 0},
    {nullptr, nullptr, 0},
};

constexpr struct {
  const char* name;
  int value;
} kAudioNumbers[] = {
    {"MENUSFX_MOVE", MENUSFX_MOVE},   {"MENUSFX_SELECT", MENUSFX_SELECT},
    {"MENUSFX_BACK", MENUSFX_BACK},   {"MENUSFX_ERROR", MENUSFX_ERROR},
    {"MENUSFX_CARD", MENUSFX_CARD},   {"MENUSFX_SHOW_TUTORIAL_SCREEN", MENUSFX_SHOW_TUTORIAL_SCREEN},
};

}  // namespace

void SoundSystem::RegisterScriptTable(lua_State* L) {
  RegisterScriptFunctions(L, "AUDIO", kAudioFunctions);
  for (const auto& number : kAudioNumbers) {
    lua_pushnumber(L, lua_Number(number.value));
    lua_setfield(L, -2, number.name);
  }
  lua_pop(L, 1);
}

void SoundSystem::RegisterAudioTable(lua_State* L, void* user) {
  static_cast<SoundSystem*>(user)->RegisterScriptTable(L);
}

}  // namespace vv
