// The demo car's engine, made from its recipes and its database table,
// heard through the real library's offline mix on an RPM ramp: each loop
// pitched by RPM keeps the firing frequency where it belongs.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AudioSignal.h"
#include "DemoSounds.h"
#include "PropertyDbTestUtil.h"
#include "OfflineSoundTest.h"
#include "audio/EngineSoundModel.h"
#include "core/MersenneTwister.h"
#include "core/PresentationRandom.h"
#include "core/PropertyDb.h"

namespace vv {
namespace {

constexpr int kMixRate = 22050;
constexpr int kFrameMs = 10;
constexpr int kFrameSamples = kMixRate * kFrameMs / 1000;

std::string DemoFile(const char* relative) {
  std::string text = test::DemoSourceFile(relative);
  EXPECT_FALSE(text.empty()) << relative;
  return text;
}

class DemoEngineRenderTest : public test::OfflineSoundTest {
 protected:
  DemoEngineRenderTest() : OfflineSoundTest(kMixRate) {}
  void SetUp() override {
    test::OfflineSoundTest::SetUp();
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    ASSERT_TRUE(demo::BuildDemoSounds(DemoFile("sound/engine.lua"), files, error)) << error;
    for (const auto& [name, bytes] : files) Write("data/sound/" + name, std::string(bytes.begin(), bytes.end()));
    test::LoadDbSource(DemoFile("database/Velvane2.lua").c_str());
  }
  void TearDown() override {
    FreePropertyDb();
    test::OfflineSoundTest::TearDown();
  }
};

TEST_F(DemoEngineRenderTest, TheFiringFrequencyFollowsTheRPMOnARamp) {
  PresentationRandom::Generator().Seed(7);
  const char* path = GetPropertyDb()->GetTable("Velvane2.Cars.Beginner.Car01")->GetString("EngineSound");
  EngineSoundModel model(*sound_);
  model.Load(path, false);
  sound_->LoadSampleBanks();
  model.Start();
  model.inputs.targetThrottle = 1.0f;
  model.inputs.front = {0.0f, 0.0f, -6.0f};  // at the loops' minimum distance
  model.inputs.velocity = {0.0f, 0.0f, 0.0f};

  // 900 to 6,500 RPM at 700 RPM a second.
  std::vector<float> mix;
  std::vector<float> rpm;
  for (int frame = 0; frame < 820; ++frame) {
    model.inputs.targetRPM = 900.0f + 7.0f * frame;
    model.Update(float(kFrameMs));
    rpm.push_back(model.RPM());
    const size_t at = mix.size();
    mix.resize(at + 2 * kFrameSamples);
    ASSERT_TRUE(audio_->Render(mix.data() + at, kFrameSamples));
  }
  for (float s : mix) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f);

  for (float target : {3000.0f, 6000.0f}) {
    SCOPED_TRACE(target);
    size_t frame = 0;
    while (frame < rpm.size() && rpm[frame] < target) ++frame;
    ASSERT_LT(frame + 5, rpm.size());
    // Ten frames (0.1 s) around the crossing, against their mean RPM.
    const size_t from = frame - 5;
    double mean = 0.0;
    for (size_t i = from; i < from + 10; ++i) mean += rpm[i] / 10.0;
    const double expected = 2.0 * mean / 60.0;
    const double peak = test::SpectralPeak(mix, kMixRate, from * kFrameSamples, (from + 10) * kFrameSamples);
    EXPECT_NEAR(peak, expected, expected * 0.02);
    EXPECT_GT(test::RmsPerSide(mix, from * kFrameSamples, (from + 10) * kFrameSamples).left, 0.01);
  }
  model.Stop();
}

}  // namespace
}  // namespace vv
