/*
 * Keeps the input devices in one list, keyboard first, and answers game-wide questions by asking
 * the devices in it. Init fills the list and Shutdown empties it, while a rescan keeps slot 0 and
 * rebuilds the rest. The button and action queries share one loop that also records which device
 * answered last. Typed keys travel separately, through a fixed ring buffer that accepts events
 * only during text entry.
 */
#include "app/InputManager.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/DirectInputController.h"
#include "app/KeyboardController.h"
#include "app/SettingsStore.h"
#include "core/FatalError.h"
#include "platform/KeyboardHook.h"

namespace vv {

InputManager::~InputManager() { Shutdown(); }

int InputManager::Init() {
  // A repeated Init first shuts the old devices down, so the list is filled from empty.
  if (devicesCreated_) Shutdown();
  auto keyboard = std::make_unique<KeyboardController>();
  try {
    keyboard->Init(0);
  } catch (const std::runtime_error& error) {
    // Nothing on the start-up path can go on without a keyboard.
    FatalError("%s", error.what());
  }
  // The keyboard must be in slot 0 before the game controllers are made, since each of them
  // receives a raw pointer to it.
  devices_[0] = std::move(keyboard);
  deviceCount_ = 1;
  devicesCreated_ = true;
  initialised_ = true;
  CreateGameControllers();
  AddSecondKeyboardLayout();
  SelectSettingsController(SettingsStore::Instance()->Control());
  return 1;
}

void InputManager::AddSecondKeyboardLayout() {
  auto second = std::make_unique<KeyboardController>(KeyboardLayout::kSecond);
  second->Init(0);
  AddDevice(std::move(second));
}

void InputManager::RemoveDevicesAfterKeyboard() {
  for (int i = deviceCount_ - 1; i >= 1; --i) {
    devices_[size_t(i)]->Shutdown();
    devices_[size_t(i)].reset();
  }
  deviceCount_ = std::min(deviceCount_, 1);
  // Released after the controllers, which were built with a raw pointer to it.
  directInput_.reset();
  // An index into a removed slot falls back to the keyboard.
  if (lastActive_ >= deviceCount_) lastActive_ = 0;
}

void InputManager::RescanGameDevices() {
  if (!devicesCreated_ || deviceCount_ < 1) return;
  // Hands the first keyboard a null pointer before the second layout, with which it may have been
  // sharing keys, is deleted.
  SetSplitPlay(false);
  RemoveDevicesAfterKeyboard();
  CreateGameControllers();
  AddSecondKeyboardLayout();
  // Rebuilding can change a controller's index, so the setting is looked up by GUID again.
  if (SettingsStore* settings = SettingsStore::Instance()) SelectSettingsController(settings->Control());
}

int InputManager::GameDeviceCount() const {
  // A game controller pulled out is inactive from its next poll.
  int count = 0;
  for (int i = 0; i < deviceCount_; ++i) count += devices_[size_t(i)]->IsActive() ? 1 : 0;
  return count;
}

int InputManager::HeldControllerCount() const {
  int count = 0;
  for (int i = 0; i < deviceCount_; ++i) {
    InputController* device = devices_[size_t(i)].get();
    const auto* keyboard = dynamic_cast<const KeyboardController*>(device);
    // The second layout is the same physical keyboard. With both layouts and one pad active this
    // count is 2, where GameDeviceCount gives 3.
    if (keyboard && keyboard->Layout() == KeyboardLayout::kSecond) continue;
    count += device->IsActive() ? 1 : 0;
  }
  return count;
}

void InputManager::SetSplitPlay(bool on) {
  InputController* second = nullptr;
  for (int i = 1; i < deviceCount_; ++i) {
    InputController* device = devices_[size_t(i)].get();
    device->SetOwnInputsOnly(on);
    if (auto* keyboard = dynamic_cast<KeyboardController*>(device); keyboard && keyboard->Layout() == KeyboardLayout::kSecond)
      second = keyboard;
  }
  // With no second layout in the list, switching on passes null, just as switching off does.
  if (auto* first = dynamic_cast<KeyboardController*>(Device(0))) first->ShareKeysWith(on ? second : nullptr);
}

// Only stores the two; they are used at the next Init or rescan, and stay stored for later ones.
void InputManager::SetGameDeviceOpener(DirectInputSystem::Opener opener, ForceFeedback::Clock clock) {
  gameDeviceOpener_ = std::move(opener);
  forceClock_ = std::move(clock);
}

// Without any game controller (or without the library that reads them)
// the keyboard stays the only device.
void InputManager::CreateGameControllers() {
  directInput_ = std::make_unique<DirectInputSystem>();
  int count = directInput_->Init(gameDeviceOpener_, forceClock_);
  if (count == 0) {
    directInput_.reset();
    return;
  }
  for (int i = 0; i < count; ++i) {
    // The pad's index within the system starts at 0, while its Init mode starts at 1; both
    // keyboard layouts use mode 0.
    auto pad = std::make_unique<DirectInputController>(i, directInput_.get(), devices_[0].get());
    pad->Init(i + 1);
    AddDevice(std::move(pad));
  }
}

void InputManager::SelectSettingsController(ControlSettings& control) const {
  for (int i = 0; i < deviceCount_; ++i) {
    if (std::memcmp(devices_[i]->Guid(), control.guid, kGuidBytes) == 0) {
      control.controller = i;
      return;
    }
  }
  // The stored GUID is cleared as well, so a controller that was absent here is not picked again
  // by a later rescan unless the setting is written anew.
  control.controller = 0;
  std::memset(control.guid, 0, sizeof control.guid);
  std::memset(control.guidText, 0, sizeof control.guidText);
}

// Also runs from the destructor, possibly after an explicit call; empty slots are skipped, so a
// repeat finds no device to shut down.
void InputManager::Shutdown() {
  for (auto& device : devices_) {
    if (!device) continue;
    device->Shutdown();
    device.reset();
  }
  directInput_.reset();
  deviceCount_ = 0;
  devicesCreated_ = false;
  initialised_ = false;
  lastActive_ = 0;
  // Goes through the setter so that the keyboard hook's text input is switched off along with the
  // flag.
  SetTextEntry(false);
  ClearEvents();
}

void InputManager::AddDevice(std::unique_ptr<InputController> device) {
  if (!device || deviceCount_ >= kMaxDevices) return;
  devices_[deviceCount_++] = std::move(device);
}

InputController* InputManager::Device(int index) const {
  return index >= 0 && index < deviceCount_ ? devices_[index].get() : nullptr;
}

int InputManager::IndexOf(const InputController* device) const {
  for (int i = 0; i < deviceCount_; ++i)
    if (device && devices_[size_t(i)].get() == device) return i;
  return -1;
}

void InputManager::Poll() {
  for (int i = 0; i < deviceCount_; ++i) devices_[i]->Poll();
  if (directInput_) directInput_->Poll();
}

void InputManager::EndFrame() {
  for (int i = 0; i < deviceCount_; ++i) devices_[i]->EndFrame();
}

void InputManager::Reset() {
  for (int i = 0; i < deviceCount_; ++i) devices_[i]->ResetState();
  ClearEvents();
}

void InputManager::SetInputMode(int mode) {
  if (mode == inputMode_) return;
  inputMode_ = mode;
  for (int i = 0; i < deviceCount_; ++i) devices_[i]->SetMode(mode);
}

// Asks every device, without stopping at the first true, so that the last
// device to answer true is the last active one.
template <class Query>
bool InputManager::AnyDevice(Query query) {
  bool any = false;
  for (int i = 0; i < deviceCount_; ++i) {
    if (query(*devices_[i])) {
      any = true;
      lastActive_ = i;
    }
  }
  return any;
}

bool InputManager::IsMenuButtonPressed(int button) {
  return AnyDevice([button](InputController& d) { return d.MenuButtonPressed(button); });
}

int InputManager::MenuButtonPresses(int button) {
  int presses = 0;
  AnyDevice([button, &presses](InputController& d) {
    // A device with no presses returns false below and so does not become the last active one.
    // Counts of 2 and 1 from two devices give 3.
    const int n = d.MenuButtonPresses(button);
    presses += n;
    return n > 0;
  });
  return presses;
}

bool InputManager::WasActionPressed(int action) {
  // Returning before the loop also leaves the last active device as it was.
  if (textEntry_) return false;
  return AnyDevice([action](InputController& d) { return d.ActionPressed(action); });
}

bool InputManager::IsActionDown(int action) {
  if (textEntry_) return false;
  return AnyDevice([action](InputController& d) { return d.ActionHeld(action); });
}

void InputManager::SetTextEntry(bool on) {
  // The hook is told only about real changes of state.
  if (on == textEntry_) return;
  textEntry_ = on;
  platform::KeyboardHook::EnableTextInput(on);
}

void InputManager::PushEvent(const InputEvent& event) {
  if (!textEntry_) return;
  // A full queue gives up its oldest slot by advancing the start. With 16 events from slot 3, the
  // start moves to 4 and the count drops to 15, so the new event lands in (4 + 15) % 16 = 3, the
  // slot just freed.
  if (eventCount_ == kEventQueueSize) {
    eventFirst_ = (eventFirst_ + 1) % kEventQueueSize;
    --eventCount_;
  }
  events_[(eventFirst_ + eventCount_) % kEventQueueSize] = event;
  ++eventCount_;
}

bool InputManager::PopEvent(InputEvent* event) {
  if (eventCount_ == 0) return false;
  *event = events_[eventFirst_];
  eventFirst_ = (eventFirst_ + 1) % kEventQueueSize;
  --eventCount_;
  return true;
}

void InputManager::ClearEvents() {
  // Old entries stay in the array, but PopEvent cannot reach them while the count is 0.
  eventFirst_ = 0;
  eventCount_ = 0;
}

}  // namespace vv
