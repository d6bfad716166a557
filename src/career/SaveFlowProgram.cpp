// The save flow's services in the running game: the program-wide objects.

#include "app/InputManager.h"
#include "app/PhraseTable.h"
#include "app/SettingsStore.h"
#include "career/HighScoreManager.h"
#include "career/PlayerProfile.h"
#include "career/SaveFlow.h"
#include "core/Timer.h"
#include "game/GameHighScores.h"
#include "game/GameProfile.h"
#include "script/ScriptHost.h"

namespace vv {

namespace {

constexpr int kUnreadableSlotPhrase = 1547;

}  // namespace

SaveFlow::Services SaveFlow::ProgramServices() {
  Services s;
  s.device = [] { return SaveDevice::Instance(); };
  // The cast gives null when the installed profile is of another type, so the flow then finds no
  // profile rather than one it cannot use.
  s.profile = [] { return dynamic_cast<PlayerProfile*>(GameProfile::Instance()); };
  s.scores = [] { return dynamic_cast<HighScoreManager*>(GameHighScores::Instance()); };
  s.loadSettings = [] {
    SettingsStore* store = SettingsStore::Instance();
    ScriptHost* host = ScriptHost::Instance();
    // Called at every tick of an options load, so a tick that finds the store still loading leaves
    // it alone instead of starting again.
    if (store && host && host->State() && !store->IsLoading()) store->LoadOptions(SettingsStore::kOptionsPath, host->State());
  };
  s.saveSettings = [] {
    if (SettingsStore* store = SettingsStore::Instance()) store->SaveOptions(SettingsStore::kOptionsPath);
  };
  s.buttonPressed = [](int32_t button) {
    InputManager* input = InputManager::Instance();
    return input && input->IsMenuButtonPressed(button);
  };
  s.clock = [] {
    // Kept across calls so that two readings share one clock; a timer made anew each time could
    // not measure the settling wait between them.
    static Timer timer;
    timer.Update();
    return timer.GetTotal();
  };
  s.unreadableName = [] {
    const PhraseTable* phrases = PhraseTable::Instance();
    return std::u16string(phrases ? phrases->Get(kUnreadableSlotPhrase) : PhraseTable::kNoText);
  };
  return s;
}

}  // namespace vv
