#pragma once

// The state machine through which the menus and the game load and save the
// player's profile and the options file, check the save device and fill
// the slot list of the load and save menus. Written for a device that may
// be slow, full, unformatted or removed: every device call is followed by
// waiting for the device to go idle, its readiness is polled, and prompts
// wait for the controller's menu buttons. On the PC every call finishes at
// once, so a flow runs through in a few frames. The game ticks it once a
// frame; the script table `Save` starts flows and reads their results.
//
// Beside it runs the data request, a simpler chain of steps behind the
// script functions LoadPlayerData, SavePlayerData, LoadSystemData and
// SaveSystemData, which the front end steps once a frame.
//
// A failed profile load ends with kUserBack and leaves the profile as it
// was; a profile save, an options load or save or a device check that a
// device error cut short ends with kError (the device's last error says
// which); what the player declines ends with kOk.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "career/SaveDevice.h"
#include "script/Lua.h"

namespace vv {

class HighScoreManager;
class PlayerProfile;

class SaveFlow {
 public:
  enum State : int32_t {
    kNone = 0,
    kGetSaveInfo = 1,
    kSaveProfile = 2,
    kLoadProfile = 3,
    kLoadOptions = 4,
    kSaveOptions = 5,
    kCheckDevice = 6,
    kEndAtOnce = 7
  };
  enum Result : int32_t { kOk = 0, kError = 1, kUserBack = 2 };
  enum Status : int32_t { kDeviceOk = 0, kDeviceChanged = 1, kNotEnoughSpace = 2, kNotAvailable = 3, kUnformatted = 4 };
  // The menu buttons a prompt waits for.
  enum Button : int32_t { kButtonX = 2, kButtonY = 3, kButtonStart = 8, kButtonSelect = 9 };
  // How long a changed device is given to settle, in milliseconds.
  static constexpr int32_t kSettleMs = 1000;
  static constexpr int32_t kSlots = SaveDevice::kMaxSlots;

  // What the menus show of a player slot.
  struct SaveInfo {
    int32_t exists = 0, formatId = 0;
    std::u16string name;
    int32_t difficulty = 0, gender = 0, helmet = 0, suit = 0, money = 0, currentCar = 0;
    int32_t cupsCompleted = 0, carsUnlocked = 0, carsTotal = 0, currentClass = 0, progress = 0;
    int32_t slot = 0, valid = 0;
    int64_t savedAt = 0;  // seconds since 1970, 0 when unknown
  };

  // Where the flow finds what it works on, asked at every use (the program
  // installs them in any order); tests give their own.
  struct Services {
    std::function<SaveDevice*()> device;
    std::function<PlayerProfile*()> profile;
    std::function<HighScoreManager*()> scores;
    // The settings file, read at every tick of an options load and written
    // at every tick of an options save.
    std::function<void()> loadSettings, saveSettings;
    std::function<bool(int32_t button)> buttonPressed;
    // Milliseconds of a clock that only moves forward.
    std::function<int32_t()> clock;
    // What an unreadable slot is called in the menus.
    std::function<std::u16string()> unreadableName;
  };
  // The program's: the program-wide device, profile, high scores, settings,
  // input manager and phrases.
  static Services ProgramServices();

  explicit SaveFlow(Services services) : services_(std::move(services)) {}

  void StartSaveProfile(int32_t slot);
  void StartLoadProfile(int32_t slot);
  void StartGetSaveInfo();
  void StartLoadOptions(bool chained);
  void StartSaveOptions(bool chained);
  void StartCheckDevice();
  // One tick; posts 9006 or 9007 with the result when a profile save or
  // load ends. True while the flow goes on.
  bool Update();
  // One step of the data request.
  void UpdateDataRequest();

  int32_t GetState() const { return state_; }
  int32_t GetPhase() const { return phase_; }
  int32_t GetResult() const { return result_; }
  int32_t GetStatus() const { return status_; }
  // The device status a profile save waits on the player's answer for
  // (kNotEnoughSpace: free some space or go on without saving), else
  // kDeviceOk.
  int32_t SavePromptStatus() const;
  bool SaveInfoValid() const { return infoValid_; }
  int32_t LastSlotUsed() const { return lastSlot_; }
  int32_t DataRequest() const { return dataRequest_; }
  const SaveInfo& Info(int32_t slot) const { return info_[size_t(slot)]; }

  // The data request's starts; each returns the device's last error.
  int32_t LoadPlayerData(int32_t slot);
  int32_t SavePlayerData(int32_t slot);
  int32_t LoadSystemData();
  int32_t SaveSystemData();
  int32_t FormatMemoryCard();
  void ResetDataRequest() { dataRequest_ = 0; }
  // Deletes a player slot; whether the device reported no error.
  bool DeleteSave(int32_t slot);
  // Reads every slot's information from the device now.
  void RefreshSaveInfo();
  // Refreshes the device and waits for it: its raw state.
  int32_t CheckDeviceState();

  // The table `Save` with its functions and constants, on a new state.
  void RegisterScriptTable(lua_State* L);
  SaveDevice* Device() const { return services_.device ? services_.device() : nullptr; }
  std::u16string UnreadableName() const { return services_.unreadableName ? services_.unreadableName() : u"NO_TEXT"; }

  // The data request's states.
  enum DataRequest : int32_t {
    kRequestNone = 0,
    kLoadingPlayer = 1,
    kPlayerOpenFailed = 3,
    kSavingPlayer = 4,
    kSavingPlayerOptions = 5,
    kPlayerCreateFailed = 6,
    kFormatting = 7,
    kFormatted = 8,
    kFormatFailed = 9,
    kSavingOptions = 10,
    kLoadingOptions = 13,
    kLoaded = 16,
    kSaved = 17,
    kLoadFailed = 18,
    kSaveFailed = 19
  };

 private:
  PlayerProfile* Profile() const { return services_.profile ? services_.profile() : nullptr; }
  HighScoreManager* Scores() const { return services_.scores ? services_.scores() : nullptr; }
  bool Pressed(int32_t button) const { return services_.buttonPressed && services_.buttonPressed(button); }
  int32_t Now() const { return services_.clock ? services_.clock() : 0; }
  void NoteTime() { time_ = Now(); }
  bool Settled() const { return Now() - time_ >= kSettleMs; }
  // The device's error, 2 (not ready) without a device.
  int32_t DeviceError() const;
  bool Idle() const;
  // Spins until the device is idle (at once on the PC).
  void WaitIdle() const;
  void SetAutosave(bool on);
  void CloseRecord();
  void Begin(int32_t state, int32_t phase = 1);
  bool Finish(int32_t result);
  // Starts a poll or collects its answer: true once the status is known.
  bool PollDevice();
  void ClearUnformatted();

  bool StepSaveInfo();
  bool StepSaveProfile();
  bool StepLoadProfile();
  bool StepLoadOptions();
  bool StepSaveOptions();
  bool StepCheckDevice();
  // The ends of the options flows, by whether they belong to a profile flow.
  bool EndLoadOptions(bool failed);
  bool EndSaveOptions(bool failed);
  // The options file written as SaveSystemData does; false when it could
  // not be opened.
  bool WriteOptionsFile();
  // A player record loaded into the profile, as a profile load does.
  bool LoadPlayerRecord();

  Services services_;
  int32_t state_ = kNone, phase_ = 0, result_ = kOk, status_ = kDeviceOk, notedStatus_ = kDeviceOk;
  int32_t slot_ = 0, lastSlot_ = 0, time_ = 0;
  bool chained_ = false, force_ = false, ignoreDevice_ = false, infoValid_ = false, polling_ = false;
  bool prompt_ = true, profileInUse_ = false;
  // A repair of the options file returns to the load that asked for it.
  bool returnPending_ = false, returnChained_ = false;
  int32_t returnState_ = kNone, returnPhase_ = 0;
  int32_t dataRequest_ = kRequestNone;
  SaveRecord* record_ = nullptr;
  std::array<SaveInfo, kSlots> info_{};
};

}  // namespace vv
