// Runs bytes as the sound definitions "data/sound/sounds.qed" and loads
// them into a sound system over the recording library: the six menu
// sounds' names, whatever their type.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzDataFile.h"
#include "audio/SoundSystem.h"
#include "platform/FakeAudioLibrary.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(
      argc, argv, "sound-definitions",
      "MenuSfx = { Move = 'menu_move.wav', Select = 'menu_select.wav', Back = 'menu_back.wav',\n"
      "  Error = 'menu_error.wav', Card = 'menu_card.wav', TutorialScreen = 'menu_tutorial.wav' }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile(vv::SoundSystem::kDefinitionsPath, data, size)) return 0;
  vv::SoundSystem sound(std::make_unique<vv::platform::FakeAudioLibrary>());
  try {
    sound.LoadDefinitions();
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
