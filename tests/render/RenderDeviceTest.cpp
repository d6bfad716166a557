#include <gtest/gtest.h>

#include "RenderFixture.h"

namespace vv::test {
namespace {

TEST_F(RenderTest, ClearFillsTheBackBufferWithTheColour) {
  Device().Clear(0xFF336699u, 1.0f, kClearTarget);
  for (uint32_t p : Pixels()) ASSERT_EQ(p, 0xFF336699u);
}

}  // namespace
}  // namespace vv::test
