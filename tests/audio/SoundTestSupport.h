#pragma once

// A game folder of sounds for the sound system's tests, made current for
// the test: "data/sound/sounds.qed" naming six menu sounds, and short
// tones under "data/sound/" for them and for the samples tests register.
// The options record is the program's, with the sound option at 80.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "AudioTones.h"
#include "TempDir.h"
#include "app/SettingsStore.h"
#include "core/File.h"
#include "platform/SampleImage.h"
#include "TestPaths.h"

namespace vv::test {

inline constexpr int kToneRate = 22050;
inline constexpr double kToneHz = 440.0;

// A file of the demo's sources (demo/...), read whole; empty when missing.
inline std::string DemoSourceFile(const std::string& relative) {
  std::ifstream in(std::string(VELVANE_DEMO_SOURCE_DIR) + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SoundFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    Write("data/sound/sounds.qed",
          "MenuSfx = { Move = 'Menu_Move.wav', Select = 'menu_select.wav', Back = 'menu_back.wav', "
          "Error = 'menu_error.wav', Card = 'menu_card.wav', TutorialScreen = 'menu_tutorial.wav' }\n");
    for (const char* name : {"menu_move", "menu_select", "menu_back", "menu_error", "menu_card", "menu_tutorial",
                             "engine", "tone"}) {
      // One second of 440 Hz holds whole cycles, so the tone loops cleanly;
      // the menu sounds and the engine are a tenth of a second.
      const double seconds = std::string(name) == "tone" ? 1.0 : 0.1;
      const std::vector<uint8_t> wav = platform::EncodeWav(Tone(kToneHz, seconds, 0.5, 1, kToneRate), 16);
      Write(std::string("data/sound/") + name + ".wav", std::string(wav.begin(), wav.end()));
    }
    settings_ = SettingsStore::Acquire();
    settings_->sfxVolume = 80;
  }
  void TearDown() override {
    SettingsStore::Release();
    std::filesystem::current_path(previous_);
  }

  void Write(const std::string& relative, const std::string& bytes) { dir_.Write(relative, bytes); }

  TempDir dir_;
  std::filesystem::path previous_;
  SettingsStore* settings_ = nullptr;
};

}  // namespace vv::test
