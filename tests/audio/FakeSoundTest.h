#pragma once

// A sound system opened over a recording library, in the test sound folder,
// for the tests of what plays a car's sounds.

#include <memory>

#include "SoundTestSupport.h"
#include "audio/SoundSystem.h"
#include "platform/FakeAudioLibrary.h"

namespace vv::test {

class FakeSoundTest : public SoundFolderTest {
 protected:
  void SetUp() override {
    SoundFolderTest::SetUp();
    auto fake = std::make_unique<platform::FakeAudioLibrary>();
    fake_ = fake.get();
    sound_ = std::make_unique<SoundSystem>(std::move(fake));
    sound_->InitDevice(platform::kAudioOutputOpenAl, 1, 4, 22050, false);
  }
  void TearDown() override {
    sound_.reset();
    SoundFolderTest::TearDown();
  }

  platform::FakeAudioLibrary* fake_ = nullptr;
  std::unique_ptr<SoundSystem> sound_;
};

}  // namespace vv::test
