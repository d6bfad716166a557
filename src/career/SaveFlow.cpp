/*
 * Runs saves, loads and device checks as state machines that Update moves on one step per call;
 * phases that wait for the device return and are tried again. state_ picks the flow and phase_ the
 * step in it. A profile save or load hands over to the options flow with chained_ set, and gets
 * control back through EndSaveOptions or EndLoadOptions. The data requests are a second path: a
 * call opens the file and UpdateDataRequest carries the work to its end. Both paths share record_
 * and the device's last error, so they must not overlap.
 */
#include "career/SaveFlow.h"

#include "career/HighScoreManager.h"
#include "career/PlayerProfile.h"
#include "career/PlayerSave.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"

namespace vv {

namespace {

using SD = SaveDevice;

// Phases of the profile save.
enum SavePhase : int32_t {
  // A save without trouble goes through poll, decide, write and committed, then the chained
  // options save, then done. The remaining phases handle errors, the player's answer to a prompt,
  // and a changed device.
  kSavePoll = 1,
  kSaveDecide,
  kSaveWrite,
  kSaveCommitted,
  kSaveDone,
  kSaveAfterError,
  kSavePrompt,
  kSaveChangedPoll,
  kSaveChangedClear,
  kSaveChangedSelect,
  kSaveChangedSettle
};
// Phases of the profile load.
enum LoadPhase : int32_t { kLoadPoll = 1, kLoadOpen, kLoadRead, kLoadDone, kLoadFail };
// Phases of the options load and save.
enum OptionsPhase : int32_t { kOptionsPoll = 1, kOptionsOpen, kOptionsWrite, kOptionsClose, kOptionsCheck };
// Phases of the device check.
enum CheckPhase : int32_t { kCheckPoll = 1, kCheckDecide, kCheckChangedPoll, kCheckChangedClear, kCheckSelect, kCheckSettle };

// A device that never goes idle is given up on rather than waited for
// for ever.
constexpr int kMaxIdleSpins = 1 << 20;

// Without a message queue the message is dropped.
void Post(int32_t id, int32_t argument) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(id, argument);
}

}  // namespace

// A missing device reads as kNotReady, so the error checks that follow a wait fail instead of
// going on.
int32_t SaveFlow::DeviceError() const {
  const SaveDevice* device = Device();
  return device ? device->LastError() : SD::kNotReady;
}

// No device counts as idle: a wait ends at once and the error check after it finds kNotReady.
bool SaveFlow::Idle() const {
  const SaveDevice* device = Device();
  return !device || device->IsIdle();
}

// Blocks the caller. It returns after 1 << 20 = 1048576 tests even when the device is still busy,
// and does not tell the two cases apart.
void SaveFlow::WaitIdle() const {
  for (int spin = 0; spin < kMaxIdleSpins && !Idle(); ++spin) {
  }
}

void SaveFlow::SetAutosave(bool on) {
  if (PlayerProfile* profile = Profile()) profile->Career().autosaveEnabled = on ? 1 : 0;
}

// The device owns the record, so it is closed and the pointer dropped, not deleted. With no record
// this does nothing, so error paths can call it whether or not the open succeeded.
void SaveFlow::CloseRecord() {
  if (record_) record_->Close();
  record_ = nullptr;
}

// Clearing polling_ makes the next PollDevice start a refresh of its own instead of taking up one
// that an earlier flow began.
void SaveFlow::Begin(int32_t state, int32_t phase) {
  state_ = state;
  phase_ = phase;
  polling_ = false;
}

// Returns true so that a step can store its result and end its flow in one return statement.
bool SaveFlow::Finish(int32_t result) {
  result_ = result;
  return true;
}

// Called once per step until it returns true. The first call starts a refresh and returns false
// even if the device finished at once; later calls wait for idle, then turn the device's state
// into status_. So a poll takes at least two steps, except with no device, where it ends
// immediately as kNotAvailable. A status other than kDeviceOk also marks the slot list as stale.
bool SaveFlow::PollDevice() {
  SaveDevice* device = Device();
  if (!device) {
    status_ = kNotAvailable;
    polling_ = false;
    return true;
  }
  if (!polling_) {
    device->Refresh();
    polling_ = true;
    return false;
  }
  if (!device->IsIdle()) return false;
  polling_ = false;
  switch (device->DeviceState()) {
    case SD::kReady:
    // Having no usable slot is not a device fault here; the save flow counts the free slots itself
    // before it creates a file.
    case SD::kNoUsableSlot:
      status_ = kDeviceOk;
      break;
    case SD::kUnformatted:
      status_ = kUnformatted;
      infoValid_ = false;
      break;
    case SD::kChanged:
      status_ = kDeviceChanged;
      infoValid_ = false;
      break;
    case SD::kNotAvailable:
      status_ = kNotAvailable;
      infoValid_ = false;
      break;
    // kNotRefreshed and kNotEnoughSpace share the value 3, so a device that is still not refreshed
    // ends up here too.
    default:
      status_ = kNotEnoughSpace;
      infoValid_ = false;
      break;
  }
  return true;
}

// ignoreDevice_ has to be cleared along with the status: while it is set, kSaveDecide turns
// kDeviceOk back into kUnformatted and the same prompt returns.
void SaveFlow::ClearUnformatted() {
  if (status_ != kUnformatted) return;
  status_ = kDeviceOk;
  infoValid_ = false;
  ignoreDevice_ = false;
}

// Outside the prompt phase this reads as kDeviceOk, even when status_ already holds a trouble that
// has not been put to the player.
int32_t SaveFlow::SavePromptStatus() const {
  return state_ == kSaveProfile && phase_ == kSavePrompt ? status_ : kDeviceOk;
}

// Ignored while state_ is one of the two profile flows; another running flow is replaced. force_
// lets kSaveDecide write over a used slot whose entry in info_ is not valid.
void SaveFlow::StartSaveProfile(int32_t slot) {
  if (state_ == kSaveProfile || state_ == kLoadProfile) return;
  returnPending_ = false;
  force_ = true;
  slot_ = slot;
  Begin(kSaveProfile);
}

void SaveFlow::StartLoadProfile(int32_t slot) {
  if (state_ == kSaveProfile || state_ == kLoadProfile) return;
  returnPending_ = false;
  slot_ = slot;
  Begin(kLoadProfile);
}

void SaveFlow::StartGetSaveInfo() {
  if (state_ != kNone) return;
  // Makes StepSaveInfo read the slots again even if the poll returns the same status as the one
  // noted here.
  infoValid_ = false;
  notedStatus_ = status_;
  Begin(kGetSaveInfo);
}

// Has no test for a running flow, because StepLoadProfile calls it in the middle of its own.
// Clearing returnPending_ drops a return left over from an earlier repair.
void SaveFlow::StartLoadOptions(bool chained) {
  returnPending_ = false;
  chained_ = chained;
  Begin(kLoadOptions);
}

void SaveFlow::StartSaveOptions(bool chained) {
  // A save of its own never returns into a profile save, even when the
  // last profile flow ended without marking the profile in use.
  chained_ = chained;
  Begin(kSaveOptions);
}

void SaveFlow::StartCheckDevice() {
  if (state_ == kCheckDevice) return;
  returnPending_ = false;
  Begin(kCheckDevice);
}

// Returns true while a flow still has steps to run, and false when there is none or it ended in
// this call.
bool SaveFlow::Update() {
  if (state_ == kNone) return false;
  bool done = true;
  switch (state_) {
    case kGetSaveInfo: done = StepSaveInfo(); break;
    case kSaveProfile: done = StepSaveProfile(); break;
    case kLoadProfile: done = StepLoadProfile(); break;
    case kLoadOptions: done = StepLoadOptions(); break;
    case kSaveOptions: done = StepSaveOptions(); break;
    case kCheckDevice: done = StepCheckDevice(); break;
    default: break;
  }
  if (!done) return true;
  // Read after the step, since a step may switch flows. A chained options flow goes back to its
  // profile flow instead of ending, so a profile save or load posts one message, after its options
  // part. The state is reset before posting, so the flow already counts as over when the message
  // goes out.
  const int32_t ended = state_;
  Begin(kNone, 0);
  if (ended == kSaveProfile) Post(EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END, result_);
  if (ended == kLoadProfile) Post(EVENT_SAVEFLOW_LOADPLAYERPROFILE_END, result_);
  return false;
}

bool SaveFlow::StepSaveInfo() {
  if (!PollDevice()) return false;
  // With the status cleared, the next step polls again and the slots are read only after a poll
  // that reports something else.
  if (status_ == kUnformatted) {
    ClearUnformatted();
    return false;
  }
  if (!(status_ == notedStatus_ && infoValid_)) RefreshSaveInfo();
  return Finish(kOk);
}

// Rebuilds the slot list from nothing, so entries of deleted files disappear. The headers come
// from the device's copies, but each slot with a valid header is also opened and summarized, and
// WaitIdle blocks for it. With no device, or a status other than kDeviceOk, the list ends up empty
// and still counts as up to date.
void SaveFlow::RefreshSaveInfo() {
  info_.fill(SaveInfo{});
  SaveDevice* device = Device();
  const PlayerProfile* profile = Profile();
  for (int32_t slot = 0; device && slot < kSlots && status_ == kDeviceOk; ++slot) {
    SaveInfo& info = info_[size_t(slot)];
    SaveSlotInfo header;
    if (!device->GetSlotInfo(SD::kPlayer, slot, &header)) continue;
    info.exists = 1;
    info.formatId = header.formatId;
    info.name = header.name;
    info.slot = slot;
    info.valid = header.valid;
    info.savedAt = header.savedAt;
    // A file of another format keeps its entry with name and time but is not opened.
    if (!info.valid) continue;
    SaveRecord* record = device->OpenForRead(SD::kPlayer, slot);
    WaitIdle();
    PlayerProfile::SaveSummary s;
    // A file the profile would refuse cannot be loaded: the menus show it
    // as not valid.
    if (!record || !profile || !profile->Summarize(record->payload, record->payloadSize, &s)) {
      info.valid = 0;
    } else {
      info.difficulty = s.difficulty;
      info.gender = s.gender;
      info.helmet = s.helmet;
      info.suit = s.suit;
      info.money = s.money;
      info.currentCar = s.currentCar;
      info.currentClass = s.currentClass;
      info.cupsCompleted = s.cupsCompleted;
      info.carsUnlocked = s.carsUnlocked;
      info.carsTotal = s.carsTotal;
      info.progress = s.progress;
    }
    if (record) record->Close();
  }
  infoValid_ = true;
}

bool SaveFlow::StepSaveProfile() {
  SaveDevice* device = Device();
  PlayerProfile* profile = Profile();
  if (!device || !profile) return Finish(kError);
  switch (phase_) {
    case kSavePoll:
      record_ = nullptr;
      if (!PollDevice()) return false;
      NoteTime();
      phase_ = kSaveDecide;
      return false;
    case kSaveDecide: {
      const bool autosave = profile->Career().autosaveEnabled != 0;
      // Two cases end with kOk and nothing written: a used slot that info_ does not show as valid,
      // unless force_ is set, and an unused slot when no slot is free and autosave is off. Writing
      // to an unused slot turns autosave on.
      if (status_ == kDeviceOk && !ignoreDevice_) {
        const bool used = device->IsSlotUsed(SD::kPlayer, slot_);
        const bool readable = slot_ >= 0 && slot_ < kSlots && info_[size_t(slot_)].valid;
        if (used && !readable && !force_) return Finish(kOk);
        if (!used && device->GetNumFreeSlots(SD::kPlayer) <= 0 && !autosave) return Finish(kOk);
        if (!used) SetAutosave(true);
        record_ = device->OpenForWrite(SD::kPlayer, slot_, profile->Career().name);
        phase_ = record_ ? kSaveWrite : kSaveAfterError;
        return false;
      }
      // With autosave off, a full device ends the save quietly; with it on, the player is asked.
      if (status_ == kNotEnoughSpace && !autosave) return Finish(kOk);
      // Reached with kDeviceOk only when ignoreDevice_ is set, that is, after the player chose to
      // go on without the device. The unformatted prompt lets them take that back.
      if (status_ == kDeviceOk) status_ = kUnformatted;
      phase_ = kSavePrompt;
      return false;
    }
    case kSaveWrite:
      if (!Idle()) return false;
      if (DeviceError() != SD::kNoError || !record_) {
        phase_ = kSaveAfterError;
        return false;
      }
      // The slot and the autosave flag are set before FillPlayerSave, so the profile already has
      // its new values when its bytes are produced.
      lastSlot_ = record_->slot;
      profile->Career().autosaveSlot = uint8_t(record_->slot);
      SetAutosave(true);
      if (!FillPlayerSave(*profile, *record_)) {
        // Puts the failure into the device's last error, where LastError shows it to callers
        // outside this flow.
        device->ReportError(SD::kNothingToWrite);
        phase_ = kSaveAfterError;
        return false;
      }
      // The return value is not used: the next phase waits for idle and then reads the device's
      // last error.
      record_->Commit();
      NoteTime();
      phase_ = kSaveCommitted;
      return false;
    case kSaveCommitted:
      if (!Idle()) return false;
      if (DeviceError() != SD::kNoError) {
        CloseRecord();
        phase_ = kSaveAfterError;
        return false;
      }
      CloseRecord();
      NoteTime();
      infoValid_ = false;
      result_ = kOk;
      profileInUse_ = true;
      // Moves state_ to the options save. It comes back at kSaveDone when the high scores are
      // written, or at kSaveAfterError when they are not, so a failed options file fails the save
      // although the player file is already committed.
      StartSaveOptions(true);
      return false;
    case kSaveDone:
      infoValid_ = false;
      return Finish(result_);
    case kSaveAfterError:
      CloseRecord();
      infoValid_ = false;
      // A disk found full by the write asks the player as a full device
      // does: free some space and try again, or go on without saving.
      if (device->DeviceState() == SD::kNotEnoughSpace) {
        status_ = kNotEnoughSpace;
        phase_ = kSavePrompt;
        return false;
      }
      return Finish(kError);
    case kSavePrompt:
      // Works on the status of the last poll and does not ask the device again, so the prompt
      // stays until a button is pressed. Start leads back to kSavePoll in the three prompts that
      // wait. The ways out without saving differ: Y for a changed device, Select for the other
      // two, where it also turns autosave off or sets ignoreDevice_. Those ways out report kOk;
      // only a device that is gone gives kError.
      switch (status_) {
        case kDeviceOk:
          phase_ = kSavePoll;
          return false;
        case kDeviceChanged:
          if (Pressed(kButtonX)) phase_ = kSaveChangedPoll;
          else if (Pressed(kButtonStart)) phase_ = kSavePoll;
          else if (Pressed(kButtonY)) return Finish(kOk);
          return false;
        case kNotEnoughSpace:
          if (Pressed(kButtonSelect)) {
            SetAutosave(false);
            return Finish(kOk);
          }
          if (Pressed(kButtonStart)) phase_ = kSavePoll;
          return false;
        case kUnformatted:
          if (Pressed(kButtonStart)) {
            SetAutosave(true);
            force_ = true;
            ClearUnformatted();
            phase_ = kSavePoll;
          } else if (Pressed(kButtonSelect)) {
            ignoreDevice_ = true;
            return Finish(kOk);
          }
          return false;
        default:
          // The device is gone: the profile was not saved.
          return Finish(kError);
      }
    case kSaveChangedPoll:
      if (!PollDevice()) return false;
      if (status_ == kDeviceChanged) {
        device->ClearError();
        phase_ = kSaveChangedClear;
      } else {
        // The change is no longer reported. With ignoreDevice_ set, a poll that now finds the
        // device ready leads to the unformatted prompt, where Start clears the flag and saves.
        ignoreDevice_ = true;
        phase_ = kSavePoll;
      }
      return false;
    case kSaveChangedClear:
      if (!Idle()) return false;
      NoteTime();
      // An error left after ClearError waits for Select and restarts from the poll; without one,
      // the flow waits for Settled and then saves with force_ set.
      phase_ = DeviceError() != SD::kNoError ? kSaveChangedSelect : kSaveChangedSettle;
      return false;
    case kSaveChangedSelect:
      if (Pressed(kButtonSelect)) phase_ = kSavePoll;
      return false;
    case kSaveChangedSettle:
      if (!Settled()) return false;
      force_ = true;
      phase_ = kSavePoll;
      return false;
    default:
      return Finish(kError);
  }
}

// Shared by the load flow and the data requests, which both call it once the device is idle.
// Returns false with the record closed if the profile refuses the data.
bool SaveFlow::LoadPlayerRecord() {
  PlayerProfile* profile = Profile();
  SaveDevice* device = Device();
  if (!record_ || !profile || !device) return false;
  // A file of another format or one the profile refuses loads nothing.
  if (!LoadPlayerSave(*profile, *record_)) {
    device->ReportError(SD::kFailed);
    CloseRecord();
    return false;
  }
  // Set after the load, so that values read from the file cannot replace them. The slot has to be
  // read before CloseRecord drops the pointer.
  lastSlot_ = record_->slot;
  profile->Career().autosaveSlot = uint8_t(record_->slot);
  SetAutosave(true);
  CloseRecord();
  return true;
}

bool SaveFlow::StepLoadProfile() {
  SaveDevice* device = Device();
  // Failures of this flow end as kUserBack, not kError, which is also what the end message
  // carries.
  if (!device || !Profile()) return Finish(kUserBack);
  switch (phase_) {
    case kLoadPoll:
      record_ = nullptr;
      if (!PollDevice()) return false;
      phase_ = kLoadOpen;
      [[fallthrough]];
    case kLoadOpen:
      if (status_ != kDeviceOk || !device->IsSlotUsed(SD::kPlayer, slot_)) {
        phase_ = kLoadFail;
        return false;
      }
      record_ = device->OpenForRead(SD::kPlayer, slot_);
      if (!record_) {
        phase_ = kLoadFail;
        return false;
      }
      NoteTime();
      phase_ = kLoadRead;
      return false;
    case kLoadRead:
      if (!Idle()) return false;
      if (DeviceError() != SD::kNoError || !LoadPlayerRecord()) {
        CloseRecord();
        phase_ = kLoadFail;
        return false;
      }
      NoteTime();
      result_ = kOk;
      // The profile is in place by now; the options flow takes over and returns at kLoadDone or
      // kLoadFail. A failed options read therefore ends the load as kUserBack even though the
      // profile has been replaced.
      StartLoadOptions(true);
      return false;
    case kLoadDone:
      return Finish(result_);
    default:
      infoValid_ = false;
      return Finish(kUserBack);
  }
}

// The common way out of the options load. A chained load returns false, because the profile load
// still has a step to run; a load of its own finishes here. The kOk stored for a chained failure
// does not last, as kLoadFail finishes with kUserBack.
bool SaveFlow::EndLoadOptions(bool failed) {
  CloseRecord();
  if (chained_) {
    Begin(kLoadProfile, failed ? kLoadFail : kLoadDone);
    result_ = kOk;
    return false;
  }
  if (failed) infoValid_ = false;
  return Finish(failed ? kError : kOk);
}

bool SaveFlow::StepLoadOptions() {
  // Comes before the device check, so this hook runs even when there is no device or no options
  // file.
  if (services_.loadSettings) services_.loadSettings();
  SaveDevice* device = Device();
  HighScoreManager* scores = Scores();
  if (!device || !scores) return EndLoadOptions(true);
  switch (phase_) {
    case kOptionsPoll:
      // A load of its own asks the device first; a profile load just did.
      if (!chained_) {
        if (!PollDevice()) return false;
        if (status_ != kDeviceOk) return EndLoadOptions(true);
      }
      // No options file is no error: the high scores stay as they are.
      if (!device->IsSlotUsed(SD::kOptions, 0)) return EndLoadOptions(false);
      {
        SaveSlotInfo info;
        device->GetSlotInfo(SD::kOptions, 0, &info);
        if (!info.valid) {
          // Rewritten from the tables in memory first, then loaded.
          returnPending_ = true;
          returnChained_ = chained_;
          returnState_ = kLoadOptions;
          returnPhase_ = kOptionsPoll;
          // The repair must not be chained, or its end would go to the profile save. For a profile
          // load: chained_ is true and is kept in returnChained_, the save runs unchained and
          // writes a header with kFormatId, then kOptionsClose restores chained_ and starts this
          // flow again at its poll, where the file now passes.
          chained_ = false;
          Begin(kSaveOptions);
          return false;
        }
      }
      record_ = device->OpenForRead(SD::kOptions, 0);
      if (!record_) return EndLoadOptions(true);
      phase_ = kOptionsOpen;
      return false;
    case kOptionsOpen:
      if (!Idle()) return false;
      // Set before the error check: the profile is already loaded, whether or not the high scores
      // can be read.
      if (chained_) profileInUse_ = true;
      if (DeviceError() != SD::kNoError || !record_) return EndLoadOptions(true);
      // A bad block empties the tables, which the next save writes.
      scores->Read(record_->payload, record_->payloadSize);
      if (!chained_) NoteTime();
      return EndLoadOptions(false);
    default:
      return EndLoadOptions(true);
  }
}

// Picks the flow that gets control back. The chained_ test comes first and covers the profile
// save. Otherwise a pending repair passes its failure to the load that asked for it, with chained_
// restored so that EndLoadOptions can tell whether a profile load is waiting. A save of its own
// simply finishes.
bool SaveFlow::EndSaveOptions(bool failed) {
  CloseRecord();
  if (chained_) {
    Begin(kSaveProfile, failed ? kSaveAfterError : kSaveDone);
    if (!failed) result_ = kOk;
    return false;
  }
  if (returnPending_) {
    // The repair of an options file failed: so did the load that asked.
    returnPending_ = false;
    chained_ = returnChained_;
    Begin(returnState_);
    return EndLoadOptions(failed);
  }
  return Finish(failed ? kError : kOk);
}

bool SaveFlow::StepSaveOptions() {
  if (services_.saveSettings) services_.saveSettings();
  SaveDevice* device = Device();
  HighScoreManager* scores = Scores();
  if (!device || !scores) return EndSaveOptions(true);
  switch (phase_) {
    case kOptionsPoll:
      // A chained save relies on the status from the profile save's own poll.
      if (!chained_ && !PollDevice()) return false;
      if (status_ != kDeviceOk) {
        if (!chained_) return EndSaveOptions(true);
        Begin(kSaveProfile, kSavePrompt);
        return false;
      }
      {
        SaveSlotInfo info;
        const bool used = device->GetSlotInfo(SD::kOptions, 0, &info);
        // A foreign options file is not overwritten on the first pass: force_ is set and the next
        // step polls again before writing. Repairs and chained saves skip this extra round.
        if (used && !info.valid && !force_ && !returnPending_ && !chained_) {
          force_ = true;
          return false;
        }
      }
      phase_ = kOptionsOpen;
      [[fallthrough]];
    case kOptionsOpen:
      record_ = device->OpenForWrite(SD::kOptions, 0, u"Options");
      if (!record_) return EndSaveOptions(true);
      phase_ = kOptionsWrite;
      return false;
    case kOptionsWrite:
      if (!Idle()) return false;
      if (DeviceError() != SD::kNoError || !record_) return EndSaveOptions(true);
      scores->Write(record_->payload, record_->payloadSize);
      record_->Commit();
      NoteTime();
      phase_ = kOptionsClose;
      return false;
    case kOptionsClose:
      if (!Idle()) return false;
      if (DeviceError() != SD::kNoError) return EndSaveOptions(true);
      CloseRecord();
      if (chained_) return EndSaveOptions(false);
      NoteTime();
      // The repair succeeded, so the interrupted load starts over in the phase it saved, and
      // returnPending_ is cleared so that the return happens once.
      if (returnPending_) {
        returnPending_ = false;
        chained_ = returnChained_;
        Begin(returnState_, returnPhase_);
        return false;
      }
      return Finish(kOk);
    default:
      return EndSaveOptions(true);
  }
}

bool SaveFlow::StepCheckDevice() {
  SaveDevice* device = Device();
  if (!device) return Finish(kError);
  switch (phase_) {
    case kCheckPoll:
      if (!PollDevice()) return false;
      NoteTime();
      phase_ = kCheckDecide;
      // With prompt_ set the decision waits for a later step; without it the check goes on in this
      // one.
      if (prompt_) return false;
      [[fallthrough]];
    case kCheckDecide:
      switch (status_) {
        case kDeviceOk:
          SetAutosave(true);
          if (prompt_) {
            prompt_ = false;
            RefreshSaveInfo();
          }
          return Finish(kOk);
        case kDeviceChanged:
          if (!prompt_) return Finish(kOk);
          if (Pressed(kButtonX)) phase_ = kCheckChangedPoll;
          else if (Pressed(kButtonStart)) phase_ = kCheckPoll;
          else if (Pressed(kButtonY)) return Finish(kOk);
          return false;
        case kNotEnoughSpace: {
          const PlayerProfile* profile = Profile();
          const bool autosave = profile && profile->Career().autosaveEnabled != 0;
          // With autosave off and no prompt wanted, a lack of space is no reason to stop.
          // Otherwise this waits: Select turns autosave off and ends the check, Start polls again.
          if (!autosave && !prompt_) return Finish(kOk);
          if (Pressed(kButtonSelect)) {
            SetAutosave(false);
            prompt_ = false;
            return Finish(kOk);
          }
          if (Pressed(kButtonStart)) phase_ = kCheckPoll;
          return false;
        }
        case kUnformatted:
          // Unlike the save flow, the check asks nothing here; it resets the status and polls
          // again.
          ClearUnformatted();
          phase_ = kCheckPoll;
          return false;
        default:
          // Nothing would end the wait for a device that is gone.
          return Finish(kError);
      }
    case kCheckChangedPoll:
      if (!PollDevice()) return false;
      if (status_ == kDeviceChanged) {
        device->ClearError();
        phase_ = kCheckChangedClear;
      } else {
        phase_ = kCheckPoll;
      }
      return false;
    case kCheckChangedClear:
      if (!Idle()) return false;
      NoteTime();
      phase_ = DeviceError() != SD::kNoError ? kCheckSelect : kCheckSettle;
      return false;
    case kCheckSelect:
      // Goes back to the poll for a changed device, so the error is cleared again if the change is
      // still reported.
      if (Pressed(kButtonSelect)) phase_ = kCheckChangedPoll;
      return false;
    case kCheckSettle:
      if (!Settled()) return false;
      prompt_ = false;
      RefreshSaveInfo();
      return Finish(kOk);
    default:
      return Finish(kError);
  }
}

// Refreshes and waits within the call, and returns the device's own state; status_ and the running
// flow are left alone.
int32_t SaveFlow::CheckDeviceState() {
  SaveDevice* device = Device();
  if (!device) return SD::kNotAvailable;
  device->Refresh();
  WaitIdle();
  return device->DeviceState();
}

bool SaveFlow::DeleteSave(int32_t slot) {
  SaveDevice* device = Device();
  if (!device) return false;
  device->Delete(SD::kPlayer, slot);
  WaitIdle();
  infoValid_ = false;
  // Takes the slot out of the list at once, so a reader does not have to wait for the next scan.
  // The bounds test is needed because slot comes straight from the caller.
  if (slot >= 0 && slot < kSlots) info_[size_t(slot)].exists = info_[size_t(slot)].valid = 0;
  return device->LastError() == SD::kNoError;
}

// Only opens the file. The profile changes later, when UpdateDataRequest finds the device idle and
// calls LoadPlayerRecord, so the value returned here covers the open alone.
int32_t SaveFlow::LoadPlayerData(int32_t slot) {
  SaveDevice* device = Device();
  CloseRecord();
  record_ = device ? device->OpenForRead(SD::kPlayer, slot) : nullptr;
  dataRequest_ = record_ ? kLoadingPlayer : kPlayerOpenFailed;
  return DeviceError();
}

// Slot -1 means the first free slot. The profile is filled in and committed in this call;
// UpdateDataRequest then checks the outcome and writes the options file.
int32_t SaveFlow::SavePlayerData(int32_t slot) {
  SaveDevice* device = Device();
  PlayerProfile* profile = Profile();
  CloseRecord();
  if (device && profile) {
    const std::u16string_view name = profile->Career().name;
    record_ = slot == -1 ? device->OpenFirstFreeForWrite(SD::kPlayer, name) : device->OpenForWrite(SD::kPlayer, slot, name);
  }
  if (!record_) {
    dataRequest_ = kPlayerCreateFailed;
    return DeviceError();
  }
  // A record exists only if there was a profile, so the pointer is valid here. The reported error
  // makes UpdateDataRequest end the request as kSaveFailed.
  if (FillPlayerSave(*profile, *record_)) record_->Commit();
  else device->ReportError(SD::kNothingToWrite);
  dataRequest_ = kSavingPlayer;
  return DeviceError();
}

// dataRequest_ changes only after the file was opened, so on failure the request stays where it
// was. UpdateDataRequest depends on that to try again.
bool SaveFlow::WriteOptionsFile() {
  SaveDevice* device = Device();
  HighScoreManager* scores = Scores();
  CloseRecord();
  record_ = device && scores ? device->OpenForWrite(SD::kOptions, 0, u"Options") : nullptr;
  if (!record_) return false;
  scores->Write(record_->payload, record_->payloadSize);
  record_->Commit();
  dataRequest_ = kSavingOptions;
  return true;
}

int32_t SaveFlow::LoadSystemData() {
  SaveDevice* device = Device();
  CloseRecord();
  record_ = device ? device->OpenForRead(SD::kOptions, 0) : nullptr;
  dataRequest_ = kLoadingOptions;
  // Drives the request to its end inside this call. Without a device, Idle is true and DeviceError
  // is kNotReady, so the first pass sets kLoadFailed and the loop stops.
  for (int spin = 0; spin < kMaxIdleSpins && dataRequest_ == kLoadingOptions; ++spin) UpdateDataRequest();
  dataRequest_ = kRequestNone;
  return DeviceError();
}

int32_t SaveFlow::SaveSystemData() {
  if (!WriteOptionsFile()) return DeviceError();
  for (int spin = 0; spin < kMaxIdleSpins && dataRequest_ == kSavingOptions; ++spin) UpdateDataRequest();
  // The outcome is given by the return value, so kSaved or kSaveFailed is not left for a later
  // reader.
  dataRequest_ = kRequestNone;
  return DeviceError();
}

// Formatting amounts to clearing the device's error here; UpdateDataRequest then refreshes the
// device and reports kFormatted, or kFormatFailed if an error remains.
int32_t SaveFlow::FormatMemoryCard() {
  if (SaveDevice* device = Device()) device->ClearError();
  dataRequest_ = kFormatting;
  return DeviceError();
}

// Does nothing until the device is idle, then moves the request on by one step. A player save
// passes through three states: kSavingPlayer, kSavingPlayerOptions and kSavingOptions, and ends as
// kSaved or kSaveFailed.
void SaveFlow::UpdateDataRequest() {
  if (dataRequest_ == kRequestNone || !Idle()) return;
  const bool failed = DeviceError() != SD::kNoError;
  switch (dataRequest_) {
    case kLoadingPlayer:
      dataRequest_ = !failed && LoadPlayerRecord() ? kLoaded : kLoadFailed;
      break;
    case kLoadingOptions: {
      HighScoreManager* scores = Scores();
      if (!failed && record_ && scores) scores->Read(record_->payload, record_->payloadSize);
      dataRequest_ = !failed && record_ && scores ? kLoaded : kLoadFailed;
      break;
    }
    case kSavingPlayer:
      if (failed) {
        dataRequest_ = kSaveFailed;
        break;
      }
      // Has to come before WriteOptionsFile, which closes this record and puts the options record
      // in its place.
      if (record_) lastSlot_ = record_->slot;
      dataRequest_ = kSavingPlayerOptions;
      WriteOptionsFile();
      return;
    case kSavingPlayerOptions:
      // Reached when the options file could not be opened the time before; a successful open moves
      // the request to kSavingOptions.
      WriteOptionsFile();
      return;
    case kSavingOptions:
      dataRequest_ = failed ? kSaveFailed : kSaved;
      break;
    case kFormatting:
      if (failed) {
        dataRequest_ = kFormatFailed;
        break;
      }
      if (SaveDevice* device = Device()) device->Refresh();
      WaitIdle();
      dataRequest_ = kFormatted;
      break;
    default:
      return;
  }
  // Finished requests arrive here. The cases that return early skip it, because record_ may now be
  // the options file still being written.
  CloseRecord();
}

}  // namespace vv
