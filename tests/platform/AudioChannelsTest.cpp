/*
 * Checks slot bookkeeping with no audio output: Start puts a sound in a slot and returns its
 * handle, Resolve turns a handle or bare slot number back into a slot, and Choose picks where the
 * next sound goes. Choose asks the callback it is given which slots are busy, while priorities and
 * reservations come from the table.
 */
#include "platform/AudioChannels.h"

#include <gtest/gtest.h>

namespace vv::platform {
namespace {

TEST(AudioChannels, HandlesNameOneSoundAndBareSlotsNameTheSlot) {
  AudioChannels channels;
  const int first = channels.Start(5, 10);
  EXPECT_EQ(first & 0xFFF, 5);
  EXPECT_EQ(channels.Resolve(first), 5);
  const int second = channels.Start(5, 10);
  EXPECT_NE(second, first);
  EXPECT_EQ(channels.Resolve(first), -1) << "the sound it named was replaced";
  EXPECT_EQ(channels.Resolve(second), 5);
  EXPECT_EQ(channels.Resolve(5), 5);
  EXPECT_EQ(channels.Resolve(63), 63);
  EXPECT_EQ(channels.Resolve(64), -1);
  EXPECT_EQ(channels.Resolve(4095), -1);
  EXPECT_EQ(channels.Resolve(-1), -1);
  // Shifts bind tighter than |, so this is slot 64 under the live handle's upper bits, still out
  // of range.
  EXPECT_EQ(channels.Resolve(64 | second >> 12 << 12), -1);
}

TEST(AudioChannels, FreeTakesAFreeSlotThenStealsTheLowestPriorityAtMostTheNewOne) {
  AudioChannels channels;
  auto allBusy = [](int) { return true; };
  auto noneBusy = [](int) { return false; };
  channels[0].reserved = true;
  EXPECT_EQ(channels.Choose(kAudioFree, 0, noneBusy), 1) << "a reserved slot is never taken";
  EXPECT_EQ(channels.Choose(kAudioFree, 0, [](int slot) { return slot < 7; }), 7);

  for (int slot = 0; slot < kAudioChannelCount; ++slot) channels.Start(slot, 100);
  channels.Start(9, 60);
  channels.Start(12, 40);
  channels[12].reserved = true;
  channels.Start(20, 60);
  // Slot 12 is lowest at 40 but reserved, leaving 9 and 20 tied at 60.
  EXPECT_EQ(channels.Choose(kAudioFree, 100, allBusy), 9) << "lowest unreserved, first of equals";
  EXPECT_EQ(channels.Choose(kAudioFree, 60, allBusy), 9) << "an equal priority may be stolen";
  EXPECT_EQ(channels.Choose(kAudioFree, 59, allBusy), -1);
  for (int slot = 0; slot < kAudioChannelCount; ++slot) channels[slot].reserved = true;
  EXPECT_EQ(channels.Choose(kAudioFree, 255, noneBusy), -1);
  // Slot 12 is reserved, busy and at priority 40, yet naming it outright succeeds even with
  // priority 0.
  EXPECT_EQ(channels.Choose(12, 0, allBusy), 12) << "a slot number replaces what plays there";
  EXPECT_EQ(channels.Choose(70, 0, allBusy), -1);
}

}  // namespace
}  // namespace vv::platform
