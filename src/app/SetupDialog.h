#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/AdapterChoice.h"
#include "app/DeviceConfig.h"
#include "app/SoundOutputs.h"

namespace vv {

// The setup dialog's controls by number. Groups frame the control that
// follows them.
enum SetupControlId : int {
  kSetupPlay = 1,
  kSetupQuit = 2,
  kSetupWebLink = 1020,
  kSetupLanguageGroup = 1037,
  kSetupLanguage = 1011,
  kSetupVideoGroup = 1113,
  kSetupAdapterGroup = 1114,
  kSetupAdapter = 1000,
  kSetupModeGroup = 1115,
  kSetupMode = 1001,
  kSetupAnisotropyGroup = 1116,
  kSetupAnisotropy = 1085,
  kSetupAntialiasGroup = 1027,
  kSetupAntialias = 1013,
  kSetupRefreshGroup = 1026,
  kSetupRefresh = 1012,
  kSetupAspectGroup = 1123,
  kSetupAspect = 1124,
  kSetupTripleBuffer = 1003,
  kSetupPostProcessing = 1122,
  kSetupAudioGroup = 1118,
  kSetupOutputGroup = 1121,
  kSetupOutput = 1010,
  kSetupDriverGroup = 1120,
  kSetupDriver = 1101,
  kSetupSpeakerGroup = 1119,
  kSetupSpeaker = 1014,
  kSetupMixingRateGroup = 1033,
  kSetupMixingRate = 1028,
  kSetupHardware3d = 1102,
};

enum class SetupControlKind { Button, DefaultButton, ImageButton, Group, Combo, Trackbar, Check };

struct SetupItem {
  std::u16string text;
  int data = 0;
};

struct SetupControl {
  int id = 0;
  SetupControlKind kind = SetupControlKind::Group;
  int phrase = 0;  // of its text; 0: none
  int x = 0, y = 0, width = 0, height = 0;  // in the dialog's pixels
  std::u16string text;
  bool enabled = true;
  bool checked = false;
  std::vector<SetupItem> items;
  int selection = -1;
  int rangeMin = 1, rangeMax = 1, position = 1;

  const SetupItem* Selected() const {
    return selection >= 0 && size_t(selection) < items.size() ? &items[size_t(selection)] : nullptr;
  }
};

// The dialog that chooses the display and sound devices, without any window:
// its controls hold texts, lists, selections and states, and the view (or a
// test) drives it with the notifications a window would send. It edits the
// device configuration, the adapters' choices and the chosen adapter it is
// given.
class SetupDialog {
 public:
  static constexpr const char* kCaption = "Velvane 2 v1.2";
  static constexpr int kWidth = 560;
  static constexpr int kHeight = 470;
  static constexpr const char* kWebPage = "https://www.velvane2.example/";

  struct Services {
    // Loads the phrase table of a language (by its File number).
    std::function<void(int language)> loadPhrases;
    // The phrase of the loaded table, "NO_TEXT" when it is missing.
    std::function<std::u16string(int phrase)> phrase;
    // A language's name by its File number.
    std::function<std::u16string(int language)> languageName;
    std::function<void()> openWebPage;
  };

  enum Result { kOpen = 0, kPlay = 1, kQuit = 2 };

  SetupDialog(DeviceConfig& config, AdapterList& adapters, int& chosenAdapter, const SoundOutputs& sound,
              std::vector<int> languages, Services services);

  // Fills every control from the configuration and applies the texts.
  void Init();

  SetupControl* Control(int id);
  const std::vector<SetupControl>& Controls() const { return controls_; }

  // A combo's selection changed to the item (ignored without a selection).
  void Select(int id, int index);
  void SetChecked(int id, bool checked);
  // The trackbar was released at a position.
  void ReleaseTrackbar(int position);
  // A button was pressed; PLAY and QUIT end the dialog.
  void Press(int id);
  Result result() const { return result_; }

 private:
  void FillOutputs();
  void FillAdapters();
  void FillLanguages();
  void FillModes();
  void FillRefreshAndAntialias();
  void FillDrivers();
  void FillSpeakers();
  void ApplyTexts();
  AdapterChoice* Chosen();
  std::u16string Phrase(int phrase) const;

  DeviceConfig& config_;
  AdapterList& adapters_;
  int& chosen_;
  const SoundOutputs& sound_;
  std::vector<int> languages_;
  Services services_;
  std::vector<SetupControl> controls_;
  Result result_ = kOpen;
};

// Selects the item whose data equals `data`; false (selection unchanged)
// when none does.
bool SelectItemByData(SetupControl& control, int data);

}  // namespace vv
