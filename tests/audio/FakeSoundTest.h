#pragma once

// A sound system opened over a recording library, in the test sound folder,
// for the tests of what plays a car's sounds.

#include <memory>
#include <string>
#include <vector>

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

  // The names of the samples started since the last look.
  std::vector<std::string> StartedSamples() {
    std::vector<std::string> names;
    for (const std::string& call : fake_->calls) {
      if (call.rfind("PlaySoundEx(", 0) != 0) continue;
      const int number = std::stoi(call.substr(call.find('#') + 1));
      for (int h = 1; h <= sound_->SampleCount(); ++h)
        if (fake_->SampleNumber(sound_->Entry(h)->sample) == number) names.push_back(sound_->Entry(h)->name);
    }
    fake_->calls.clear();
    return names;
  }

  platform::FakeAudioLibrary* fake_ = nullptr;
  std::unique_ptr<SoundSystem> sound_;
};

}  // namespace vv::test
