#pragma once

// The interface of every input device: the keyboard and the game
// controllers answer the game's questions through these 55 operations
// (slot numbers in the comments), most of them working on the device's
// action map. The base gives the answers of a device without the feature.

#include <cstdint>
#include <string>

#include "app/ActionMap.h"
#include "script/ClassBind.h"

namespace vv {

// Action ids, shared by all devices and the scripts (CONTROLLER_BUTTON_...).
enum ControllerButton : int {
  kButtonA = 0,
  kButtonB = 1,
  kButtonX = 2,
  kButtonY = 3,
  kButtonExtra1 = 4,
  kButtonExtra2 = 5,
  kButtonExtra3 = 6,
  kButtonExtra4 = 7,
  kButtonStart = 8,
  kButtonSelect = 9,
  kButtonUp = 10,
  kButtonDown = 11,
  kButtonLeft = 12,
  kButtonRight = 13,
  kButtonLeftTrigger = 18,
  kButtonRightTrigger = 19,
};
inline constexpr int kControllerRightStick = 20;

enum ControllerType : int {
  kControllerTypeNone = 0,
  kControllerTypeGamepad = 1,
  kControllerTypeKeyboard = 2,
  kControllerTypeWheel = 3,
  kControllerTypeJoystick = 4,
};

enum RemapResult : int {
  kRemapError = -1,
  kRemapPending = 0,
  kRemapDone = 1,
};

class InputController : public ClassBind {
 public:
  InputController(int type, const char* name);
  ~InputController() override = default;  // 0

  virtual void ResetState() {}                      // 1
  virtual void SetMode(int /*mode*/) {}             // 2
  virtual void EndFrame() {}                        // 3
  virtual int Reserved4() { return 0; }             // 4
  virtual int Poll() { return 1; }                  // 5
  virtual bool IsActive() { return active_; }       // 6
  virtual int Reserved7() { return 1; }             // 7
  virtual int GetDeviceWord() { return deviceWord_; }  // 8: stays 0
  virtual bool MenuButtonPressed(int button);       // 9
  virtual bool ActionPressed(int /*action*/) { return false; }  // 10
  virtual bool ActionHeld(int /*action*/) { return false; }     // 11
  virtual int Reserved12() { return 1; }            // 12
  virtual void SetLayout(int layout);               // 13: any layout but 0 becomes 0
  virtual bool RawButtonPressed(int position) = 0;  // 14: by control position
  virtual bool RawButtonHeld(int position) = 0;     // 15
  // 16: kind 0 steering, 1 accelerator, 2 brake, 3 and 4 the directions;
  // returns whether the value is analog.
  virtual bool GetAxis(int kind, float* value);
  virtual float GetBrake() { return 0; }            // 17
  virtual float GetAccelerate() { return 0; }       // 18
  virtual float GetSteering() { return 0; }         // 19
  virtual float GetVertical() { return 0; }         // 20
  virtual float GetCursorX() { return 0; }          // 21
  virtual float GetCursorY() { return 0; }          // 22
  virtual void ResetActionMap();                    // 23
  virtual void RemapBegin(int /*row*/) {}           // 24
  virtual int Remap() { return kRemapDone; }        // 25
  virtual void RemapEnd() {}                        // 26
  virtual int GetSensitivity() { return map_.sensitivity; }  // 27
  virtual void SetSensitivity(int value);           // 28: 0-100
  virtual int GetDeadZone() { return map_.deadZone; }        // 29
  virtual void SetDeadZone(int value);              // 30: 0-100
  virtual int GetSaturation() { return map_.saturation; }    // 31
  virtual void SetSaturation(int value);            // 32: 0-100
  virtual void Reserved33() {}                      // 33
  // Force feedback (34-50), a no-op on devices without actuators.
  virtual void SetForceGain(int /*percent*/) {}     // 34
  virtual void SetAutoCenter(bool /*on*/) {}        // 35
  virtual void SetSpring(int /*offset*/, int /*saturation*/, int /*coefficient*/) {}  // 36
  virtual void SetDirectionalForce(int /*magnitude*/, int /*angle*/) {}             // 37
  virtual void SetConstantForce(int /*magnitude*/) {}  // 38
  virtual void SetDamper(int /*coefficient*/) {}    // 39
  virtual void PauseForces() {}                     // 40
  virtual void Bump(int /*magnitude*/) {}           // 41
  virtual void PlayPeriodic(int /*kind*/, int /*magnitude*/, int /*period*/) {}  // 42
  virtual void StopSpring() {}                      // 43
  virtual void StopConstantForce() {}               // 44
  virtual void StopDamper() {}                      // 45
  virtual void ResumeForces() {}                    // 46
  virtual void StopPeriodic() {}                    // 47
  virtual void StopBump() {}                        // 48
  virtual bool IsForcePaused() { return false; }    // 49
  virtual bool IsSideWinderForce() { return false; }  // 50
  // Whether the device's force feedback is on (in a race, with the option
  // on and actuators to drive); outside the numbered operations.
  virtual bool ForceFeedbackActive() { return false; }
  // The menus' short vibration (the scripts' SetVibration); no device kind
  // vibrates for the menus, so the base does nothing.
  virtual void Vibrate() {}
  virtual void Reserved51() {}                      // 51
  virtual bool Init(int mode) = 0;                  // 52
  virtual void Shutdown() = 0;                      // 53
  virtual ActionMap& GetBindings() { return map_; }  // 54

  int Type() const { return type_; }
  const std::string& Name() const { return name_; }
  const uint8_t* Guid() const { return guid_; }
  const ActionMap& GetBindingsOf() const { return map_; }
  // On a split screen each device is one player's: a game controller then
  // stops answering for the keyboard's keys (its own and the keyboard's
  // map's), which belong to the keyboard's player.
  virtual void SetOwnInputsOnly(bool /*on*/) {}
  // A menu button pressed on this device itself: a game controller's
  // buttons and sticks, never the keyboard keys it also answers for. The
  // menus read the keyboard on their own, so a key that reached them
  // through a controller too would count once more for every controller.
  virtual bool OwnMenuButtonPressed(int button) { return MenuButtonPressed(button); }
  // How many times the menu button went down since the last frame: a slow
  // frame may hold several presses, and each one moves a menu.
  virtual int MenuButtonPresses(int button) { return MenuButtonPressed(button) ? 1 : 0; }
  // The device's map file: loaded (true when valid), saved.
  bool LoadActionMap() { return map_.Load(guid_); }
  bool SaveActionMap() { return map_.Save(guid_); }

 protected:
  // Loads the map, or when that fails resets it and saves the defaults;
  // then refreshes the names.
  void LoadOrResetActionMap();
  // The digital direction (kinds 3 and 4 of GetAxis) from the raw buttons
  // at the layout's direction positions, or the device's analog values
  // where those are larger; the pair is kept within the unit circle.
  float DigitalDirection(int kind);
  bool Remapping() const { return map_.remapRow >= 0; }

  ActionMap map_;
  bool active_ = false;
  int type_;
  int mode_ = 0;
  int deviceWord_ = 0;
  uint8_t guid_[kGuidBytes] = {};
  std::string name_;
};

}  // namespace vv
