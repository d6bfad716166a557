/*
 * Feeds fake controllers to the input system through the factory that Init takes, then reads them
 * back by slot. Init prepares the devices it keeps, and each Poll moves the current state into the
 * previous one before reading again, so that callers can find button edges by comparing the two.
 * The tests hold plain pointers to the fakes while the system owns them.
 */
#include <gtest/gtest.h>

#include "app/DirectInputSystem.h"
#include "platform/FakeGameDevice.h"

namespace vv {
namespace {

using platform::FakeGameDevice;

// With no devices every call still has to work: lookups give null or false, and the rest do
// nothing.
TEST(DirectInputSystem, NoControllerLibraryMeansNoPads) {
  DirectInputSystem system;
  EXPECT_EQ(system.Init([](int) { return std::vector<std::unique_ptr<platform::GameDevice>>(); }), 0);
  EXPECT_EQ(system.Device(0), nullptr);
  EXPECT_FALSE(system.Present(0));
  system.Poll();
  system.SetDeadZone(0, 50);
  system.Shutdown();
}

TEST(DirectInputSystem, KeepsTheFirstFourDevicesAndPreparesThem) {
  FakeGameDevice* first = nullptr;
  DirectInputSystem system;
  int count = system.Init([&](int limit) {
    EXPECT_EQ(limit, DirectInputSystem::kMaxDevices);
    std::vector<std::unique_ptr<platform::GameDevice>> devices;
    // The factory returns five devices although it was told the limit, so Init itself must drop
    // the fifth. Numbering starts at 1, which makes the identifier in slot 3 begin with 4.
    for (uint8_t i = 1; i <= 5; ++i) devices.push_back(std::make_unique<FakeGameDevice>(platform::DeviceKind::kDriving, 1, "wheel", i));
    first = static_cast<FakeGameDevice*>(devices[0].get());
    first->autoCenter = true;
    return devices;
  });
  ASSERT_EQ(count, 4);
  EXPECT_EQ(system.Device(3)->Identity().guid[0], 4);
  EXPECT_EQ(system.Device(4), nullptr);
  EXPECT_FALSE(first->autoCenter);
  EXPECT_EQ(first->Saturation(), 10000);
  system.SetDeadZone(0, 50);
  EXPECT_EQ(first->DeadZone(), 500);
  // The setting is scaled by ten, so 50 gives 500. At that scale 500 would give 5000, but the
  // result is held to 1000.
  system.SetDeadZone(0, 500);
  EXPECT_EQ(first->DeadZone(), 1000);
}

TEST(DirectInputSystem, PollKeepsTheStateBeforeAndAFailedReadGivesNoEdges) {
  FakeGameDevice* pad = nullptr;
  DirectInputSystem system;
  system.Init([&](int) {
    std::vector<std::unique_ptr<platform::GameDevice>> devices;
    devices.push_back(std::make_unique<FakeGameDevice>());
    pad = static_cast<FakeGameDevice*>(devices[0].get());
    return devices;
  });
  pad->raw.buttons[3] = platform::kButtonDown;
  pad->raw.axes[2] = 7000;
  system.Poll();
  EXPECT_TRUE(system.State(0).ButtonDown(3));
  EXPECT_FALSE(system.PreviousState(0).ButtonDown(3));
  EXPECT_EQ(system.State(0).axes[2], 7000);
  pad->readFails = true;
  // After a failed read the previous state catches up with the current one. Button 3 then reads as
  // held in both, and the press is not reported twice.
  system.Poll();
  EXPECT_TRUE(system.State(0).ButtonDown(3));
  EXPECT_TRUE(system.PreviousState(0).ButtonDown(3));
  pad->attached = false;
  // No Poll comes in between, so Present reflects the device as it is now and not as last polled.
  EXPECT_FALSE(system.Present(0));
}

}  // namespace
}  // namespace vv
