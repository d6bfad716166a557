#pragma once

// A sound system over the real library's offline output, in the test sound
// folder: what the rules sound like in the mix.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SoundTestSupport.h"
#include "audio/SoundSystem.h"
#include "platform/OpenAlAudio.h"

namespace vv::test {

class OfflineSoundTest : public SoundFolderTest {
 protected:
  explicit OfflineSoundTest(int mixRate, bool hardware = false) : mixRate_(mixRate), hardware_(hardware) {}

  void SetUp() override {
    SoundFolderTest::SetUp();
    auto library = std::make_unique<platform::OpenAlAudio>();
    audio_ = library.get();
    sound_ = std::make_unique<SoundSystem>(std::move(library));
    sound_->InitDevice(platform::kAudioOutputOffline, 0, 4, mixRate_, hardware_);
    ASSERT_TRUE(sound_->IsOpen());
  }
  void TearDown() override {
    sound_.reset();
    SoundFolderTest::TearDown();
  }

  std::vector<float> Render(double seconds) {
    std::vector<float> out(2 * size_t(seconds * mixRate_));
    EXPECT_TRUE(audio_->Render(out.data(), int(out.size() / 2)));
    return out;
  }

  const int mixRate_;
  const bool hardware_;
  platform::OpenAlAudio* audio_ = nullptr;
  std::unique_ptr<SoundSystem> sound_;
};

}  // namespace vv::test
