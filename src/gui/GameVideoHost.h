#pragma once

// The video player's surroundings in the game: the application's render
// device, window and message pump, the sound system's library and upkeep,
// the input manager's skip keys and the settings' music volume.

#include "gui/VideoPlayer.h"

namespace vv {

class Application;

class GameVideoHost final : public VideoHost {
 public:
  explicit GameVideoHost(Application& app) : app_(app) {}

  Renderer* VideoRenderer() override;
  platform::AudioLibrary* VideoAudio() override;
  void ScreenSize(int* width, int* height) override;
  bool PumpMessages() override;
  void PollInput() override;
  void DiscardInput() override;
  bool SkipPressed() override;
  void SoundUpkeep() override;
  int MusicVolume() override;
  void Sleep(int ms) override;

 private:
  Application& app_;
};

}  // namespace vv
