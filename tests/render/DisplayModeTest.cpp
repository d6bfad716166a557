/*
 * Checks how raw adapter modes become a mode list and how a depth format is picked, with
 * hand-written tables and predicates in place of a device. EnumerateDisplayModes handles one pixel
 * format per call and appends to the list, so calls for several formats build it up before
 * SortDisplayModes orders the whole.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "render/DisplayMode.h"

namespace vv {
namespace {

using platform::DisplayFormat;
using platform::RawDisplayMode;

const auto kAcceptAll = [](DisplayFormat) { return true; };

TEST(DisplayMode, SmallModesAreLeftOutAndRatesMerge) {
  // 640x350 is dropped although it is wider than the kept 512x384, so width alone does not decide.
  std::vector<RawDisplayMode> adapter = {
      {400, 300, 60, DisplayFormat::X8R8G8B8}, {640, 350, 60, DisplayFormat::X8R8G8B8},
      {512, 384, 0, DisplayFormat::X8R8G8B8},  {800, 600, 60, DisplayFormat::X8R8G8B8},
      {800, 600, 75, DisplayFormat::X8R8G8B8}, {800, 600, 0, DisplayFormat::X8R8G8B8},
      {800, 600, 60, DisplayFormat::R5G6B5},
  };
  DisplayModeList modes;
  EXPECT_EQ(EnumerateDisplayModes(adapter, DisplayFormat::X8R8G8B8, kAcceptAll, modes), 2);
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0]->width, 512);
  EXPECT_EQ(modes[0]->refreshCount, 1);
  EXPECT_EQ(modes[1]->colorBits, 32);
  ASSERT_EQ(modes[1]->refreshCount, 3);
  // Rates come out ascending, though the adapter gives 60, 75, 0.
  EXPECT_EQ(modes[1]->refreshRates[0], 0);
  EXPECT_EQ(modes[1]->refreshRates[1], 60);
  EXPECT_EQ(modes[1]->refreshRates[2], 75);

  DisplayModeList refused;
  EXPECT_EQ(EnumerateDisplayModes(adapter, DisplayFormat::X8R8G8B8, [](DisplayFormat) { return false; }, refused),
            0);
}

TEST(DisplayMode, SixteenBitModesComeFirstEachGroupBySize) {
  std::vector<RawDisplayMode> adapter = {
      {1024, 768, 0, DisplayFormat::X8R8G8B8}, {800, 600, 0, DisplayFormat::X8R8G8B8},
      {1024, 600, 0, DisplayFormat::R5G6B5},   {640, 480, 0, DisplayFormat::R5G6B5},
      {1024, 576, 0, DisplayFormat::R5G6B5},
  };
  DisplayModeList modes;
  EnumerateDisplayModes(adapter, DisplayFormat::X8R8G8B8, kAcceptAll, modes);
  // The 32-bit modes are already in the list, so only the sort can bring these to the front.
  EnumerateDisplayModes(adapter, DisplayFormat::R5G6B5, kAcceptAll, modes);
  SortDisplayModes(modes);
  std::vector<std::pair<int, int>> order;
  for (auto& m : modes) order.push_back({m->width, m->height});
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{640, 480}, {1024, 576}, {1024, 600}, {800, 600}, {1024, 768}}));
  EXPECT_EQ(modes[0]->colorBits, 16);
}

TEST(DisplayMode, DepthFormatChoice) {
  auto only = [](std::initializer_list<DepthFormat> list) {
    // Copying an initializer_list does not copy its elements, so the predicate must be used within
    // the full expression that builds it.
    return [list](DepthFormat f) { return std::find(list.begin(), list.end(), f) != list.end(); };
  };
  EXPECT_EQ(ChooseDepthFormat(false, only({DepthFormat::D16, DepthFormat::D24S8})), DepthFormat::D16);
  EXPECT_FALSE(HasStencil(DepthFormat::D16));
  EXPECT_EQ(ChooseDepthFormat(true, only({DepthFormat::D24S8})), DepthFormat::D24S8);
  EXPECT_TRUE(HasStencil(DepthFormat::D24S8));
  // With true, 24 bits without stencil still win over D16.
  EXPECT_EQ(ChooseDepthFormat(true, only({DepthFormat::D16, DepthFormat::D24X8})), DepthFormat::D24X8);
  EXPECT_EQ(ChooseDepthFormat(false, only({DepthFormat::D32})), DepthFormat::D32);
  EXPECT_EQ(ChooseDepthFormat(true, only({})), DepthFormat::None);
}

}  // namespace
}  // namespace vv
