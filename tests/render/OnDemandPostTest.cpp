// Post-processing asked for at the start is made by the first frame that
// runs the chain, and that frame is post-processed in full.

#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "render/PostProcessor.h"

namespace vv::test {
namespace {

using OnDemandPostTest = ShadedTest;

TEST_F(OnDemandPostTest, TheFirstFrameRunningTheChainMakesThePostProcessorAndIsFiltered) {
  // The shared device has no post processor yet: this suite runs before
  // the post chain's, which makes one up front.
  ASSERT_FALSE(device_->HasPostProcessor());
  device_->SetPostDataFolder(ShaderDir() + "../../");
  if (!device_->GetCaptureTexture(0)) device_->CreateCaptureTextures(1);
  device_->EnablePostProcessing();
  EXPECT_FALSE(device_->HasPostProcessor());
  // A grey remap: the colour filter turns the whole picture grey.
  device_->MapPostSettings();
  device_->MutablePostSettings() = PostSettings{};
  device_->MutablePostSettings().colorFilter = true;
  const float zero[4] = {0, 0, 0, 0};
  device_->SetColorLevels(4, zero);
  device_->SetBloomParams(0, 0, 0, 0, zero, 0);
  device_->SetPostColors(zero, zero, 0, 0, 0, 0);
  device_->Clear(0xFF204060u, 1.0f, kClearTarget | kClearDepth);
  device_->RunPostProcess();
  ASSERT_TRUE(device_->HasPostProcessor());
  EXPECT_TRUE(device_->GetPostProcessor()->Ready());
  for (uint32_t p : Pixels()) ASSERT_EQ(p & 0xFFFFFF, 0x808080u);
  device_->MutablePostSettings() = PostSettings{};
}

}  // namespace
}  // namespace vv::test
