#pragma once

// The career as the game object sees it: the cup in progress and the save
// flow through which the profile and the options are loaded and saved.

#include "career/CupManager.h"
#include "career/SaveFlow.h"

namespace vv {

static_assert(GameCareer::kSavePromptNoSpace == SaveFlow::kNotEnoughSpace);

class Career : public CupManager {
 public:
  // The flow works on the program's device, profile and high scores.
  Career() : flow_(SaveFlow::ProgramServices()) {}
  explicit Career(SaveFlow::Services services) : flow_(std::move(services)) {}

  void UpdateSaveFlow() override { flow_.Update(); }
  void StartSaveProfile(int32_t slot) override { flow_.StartSaveProfile(slot); }
  void StartLoadProfile(int32_t slot) override { flow_.StartLoadProfile(slot); }
  void StartGetSaveInfo() override { flow_.StartGetSaveInfo(); }
  int32_t ProfileSlot() const override { return flow_.LastSlotUsed(); }
  void StartLoadOptions() override { flow_.StartLoadOptions(false); }
  bool IsSaveFlowRunning() const override { return flow_.GetState() != SaveFlow::kNone; }
  bool IsSavingProfile() const override { return flow_.GetState() == SaveFlow::kSaveProfile; }
  int32_t SavePromptStatus() const override { return flow_.SavePromptStatus(); }
  bool HasProfileSave(int32_t slot) override {
    SaveDevice* device = flow_.Device();
    if (!device) return false;
    flow_.CheckDeviceState();
    return device->IsSlotUsed(SaveDevice::kPlayer, slot);
  }
  void UpdateDataRequest() override { flow_.UpdateDataRequest(); }
  // The cup manager's and the high scores' objects and the table `Save`.
  void RegisterScriptTables(lua_State* L) override {
    CupManager::RegisterScriptTables(L);
    flow_.RegisterScriptTable(L);
  }

  SaveFlow& Flow() { return flow_; }

 private:
  SaveFlow flow_;
};

}  // namespace vv
