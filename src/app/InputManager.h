#pragma once

// The input devices (the keyboard, up to four game controllers, and the
// keyboard's second layout for a second player on it) and the
// game's questions about them: whether an action was pressed this frame on
// any device, whether it is held, whether a menu button was pressed. Also
// the queue of typed keys for text entry. Program-wide (RefCounted); main
// thread only.

#include <array>
#include <cstddef>
#include <memory>

#include "app/DirectInputSystem.h"
#include "app/InputController.h"
#include "app/InputEvent.h"
#include "core/RefCounted.h"

namespace vv {

struct ControlSettings;

class InputManager : public RefCounted<InputManager> {
 public:
  static constexpr int kMaxDevices = 2 + DirectInputSystem::kMaxDevices;
  static constexpr int kEventQueueSize = 16;

  ~InputManager();
  InputManager(const InputManager&) = delete;
  InputManager& operator=(const InputManager&) = delete;

  // Creates the keyboard (Init mode 0), then the game controllers, then
  // the keyboard's second layout, and picks the player's controller from
  // the settings; returns 1. A keyboard that cannot be hooked is fatal.
  int Init();
  // Looks for game controllers again (one plugged in or out while the
  // menus run): the controllers are made anew, after the keyboard and
  // before its second layout. Not during a race, whose players hold them.
  void RescanGameDevices();
  // How many players can play at once on this machine: the keyboard's two
  // layouts and every game controller still attached (every active device).
  int GameDeviceCount() const;
  // The controllers players hold: the keyboard (with both its layouts)
  // and each game controller still attached.
  int HeldControllerCount() const;
  // A split screen's devices are one player's each: the game controllers
  // stop answering for the keyboard, and the keyboard's first layout
  // leaves the second layout's keys to it. Off gives the usual sharing.
  void SetSplitPlay(bool on);
  // The device whose GUID the settings name becomes the setting Controller
  // (its index); when none has it, the keyboard (0), whose GUID (bytes
  // and text) is all zero.
  void SelectSettingsController(ControlSettings& control) const;
  // Shuts every device down and deletes it.
  void Shutdown();
  // Adds a device after the ones there are (a game controller); ignored
  // when all three places are taken.
  void AddDevice(std::unique_ptr<InputController> device);
  // Where Init finds game controllers (SDL's by default; tests give fakes)
  // and the clock their force feedback reads.
  void SetGameDeviceOpener(DirectInputSystem::Opener opener, ForceFeedback::Clock clock = {});
  // The game controllers' system, or null when there is no game controller.
  DirectInputSystem* GameControllers() const { return directInput_.get(); }

  // Per frame, before the message pump.
  void Poll();
  // Per frame, after drawing: the end of the frame's edges.
  void EndFrame();
  // Every device's edge state, and the event queue emptied.
  void Reset();
  void SetInputMode(int mode);
  int InputMode() const { return inputMode_; }

  // Queries over all devices in order, keyboard first; each device that
  // answers true becomes the last active device. The action queries answer
  // false during text entry, the menu buttons do not.
  bool IsMenuButtonPressed(int button);
  // Every press of the menu button on every device since the last frame.
  int MenuButtonPresses(int button);
  bool WasActionPressed(int action);
  bool IsActionDown(int action);

  // Text entry: while on, keys are queued as events and the action queries
  // answer false.
  void SetTextEntry(bool on);
  bool IsTextEntry() const { return textEntry_; }
  bool RepeatsText() const { return textRepeat_; }
  // Key repeat: while on, auto-repeated key presses are queued too. The
  // text widgets save it, set their own and put it back.
  void SetRepeatsText(bool on) { textRepeat_ = on; }
  // Appends an event (only during text entry); a full queue drops its
  // oldest event.
  void PushEvent(const InputEvent& event);
  // Takes the oldest event; false when none is queued.
  bool PopEvent(InputEvent* event);
  int EventCount() const { return eventCount_; }
  void ClearEvents();

  int DeviceCount() const { return deviceCount_; }
  InputController* Device(int index) const;
  int LastActiveDevice() const { return lastActive_; }
  // The game names the device the player used last (a start button found
  // on a participant's controller).
  void SetLastActiveDevice(int index) {
    if (index >= 0 && index < deviceCount_) lastActive_ = index;
  }
  // The device's place in the list, -1 when it is not listed.
  int IndexOf(const InputController* device) const;
  bool IsInitialised() const { return initialised_; }

 private:
  friend class RefCounted<InputManager>;
  InputManager() = default;
  template <class Query>
  bool AnyDevice(Query query);
  void CreateGameControllers();
  void AddSecondKeyboardLayout();
  void RemoveDevicesAfterKeyboard();

  int deviceCount_ = 0;
  bool initialised_ = false;
  bool devicesCreated_ = false;
  int lastActive_ = 0;
  bool textRepeat_ = true;
  int inputMode_ = 0;
  std::array<std::unique_ptr<InputController>, kMaxDevices> devices_;
  std::unique_ptr<DirectInputSystem> directInput_;
  DirectInputSystem::Opener gameDeviceOpener_ = platform::OpenGameDevices;
  ForceFeedback::Clock forceClock_;
  bool textEntry_ = false;
  std::array<InputEvent, kEventQueueSize> events_{};
  int eventFirst_ = 0;
  int eventCount_ = 0;
};

}  // namespace vv
