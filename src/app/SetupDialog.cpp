/*
 * Holds the device setup window as plain data: controls are built from a fixed table, filled by
 * Init from the configuration, the adapters and the sound outputs, and changed through the
 * notification methods. Combo boxes and the trackbar act at once on the objects the dialog refers
 * to, while the check boxes and the display size reach the configuration on PLAY. Lists depend on
 * each other: an adapter decides the modes, a mode the refresh rates and sample counts, an output
 * the drivers.
 */
#include "app/SetupDialog.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/PhraseSource.h"

namespace vv {

namespace {

using Kind = SetupControlKind;

// The dialog's controls with their phrases and places.
struct ControlSpec {
  int id;
  Kind kind;
  int phrase;
  // UTF-8; stands until ApplyTexts puts the phrase in its place, or for good when the phrase is 0.
  const char* text;
  int x, y, width, height;
};

// The order is also that of Controls(), so it decides the Tab order and what is drawn over what.
// Groups come before the controls they enclose, so that their frames are drawn first.
constexpr ControlSpec kControls[] = {
    {kSetupWebLink, Kind::ImageButton, 0, "", 10, 10, 540, 50},
    {kSetupVideoGroup, Kind::Group, 848, "Video", 10, 70, 270, 340},
    {kSetupAdapterGroup, Kind::Group, 849, "Render Device", 20, 90, 250, 48},
    {kSetupAdapter, Kind::Combo, 0, "", 28, 108, 234, 22},
    {kSetupModeGroup, Kind::Group, 850, "Display Mode", 20, 142, 250, 48},
    {kSetupMode, Kind::Combo, 0, "", 28, 160, 234, 22},
    {kSetupRefreshGroup, Kind::Group, 858, "Refresh Rate", 20, 194, 122, 48},
    {kSetupRefresh, Kind::Combo, 0, "", 28, 212, 106, 22},
    {kSetupAntialiasGroup, Kind::Group, 852, "Antialiasing", 148, 194, 122, 48},
    {kSetupAntialias, Kind::Combo, 0, "", 156, 212, 106, 22},
    {kSetupAnisotropyGroup, Kind::Group, 851, "Anisotropy", 20, 246, 250, 48},
    {kSetupAnisotropy, Kind::Trackbar, 0, "", 28, 264, 200, 22},
    {kSetupAspectGroup, Kind::Group, 2223, "Aspect Ratio", 20, 298, 250, 48},
    {kSetupAspect, Kind::Combo, 0, "", 28, 316, 234, 22},
    {kSetupTripleBuffer, Kind::Check, 860, "Triple Buffered", 28, 354, 234, 20},
    {kSetupPostProcessing, Kind::Check, 2202, "Post-Processing", 28, 380, 234, 20},
    {kSetupAudioGroup, Kind::Group, 862, "Audio", 290, 70, 260, 264},
    {kSetupOutputGroup, Kind::Group, 863, "Sound Output", 300, 90, 240, 48},
    {kSetupOutput, Kind::Combo, 0, "", 308, 108, 224, 22},
    {kSetupDriverGroup, Kind::Group, 873, "Sound Driver", 300, 142, 240, 48},
    {kSetupDriver, Kind::Combo, 0, "", 308, 160, 224, 22},
    {kSetupSpeakerGroup, Kind::Group, 865, "Speaker Type", 300, 194, 240, 48},
    {kSetupSpeaker, Kind::Combo, 0, "", 308, 212, 224, 22},
    {kSetupMixingRateGroup, Kind::Group, 872, "Mixing Rate", 300, 246, 240, 48},
    {kSetupMixingRate, Kind::Combo, 0, "", 308, 264, 224, 22},
    {kSetupHardware3d, Kind::Check, 874, "Hardware 3D", 308, 302, 224, 20},
    {kSetupLanguageGroup, Kind::Group, 847, "Language", 290, 342, 260, 48},
    {kSetupLanguage, Kind::Combo, 0, "", 298, 360, 244, 22},
    {kSetupPlay, Kind::DefaultButton, 875, "PLAY", 290, 420, 125, 36},
    {kSetupQuit, Kind::Button, 876, "QUIT", 425, 420, 125, 36},
};

// Speaker types, in index order.
constexpr int kSpeakerPhrases[DeviceConfig::kSpeakerCount] = {866, 867, 868, 869, 870, 871};
// An item's data is its index here and is what config_.aspect holds, so moving an entry changes
// the meaning of a stored value: 2 is 16:9.
constexpr const char* kAspectTexts[] = {"4:3", "16:10", "16:9", "5:4"};
constexpr const char* kMixingRateTexts[] = {"11 khz", "22 khz", "44 khz", "48 khz"};

// The outputs in list order with their names.
struct OutputName {
  int id;
  const char* name;
};
// The first entry that has drivers is also the last resort of FillOutputs, which puts OpenAL ahead
// of NoSound there.
constexpr OutputName kOutputNames[] = {{kSoundOutputOpenAl, "OpenAL"}, {kSoundOutputNone, "NoSound"}};

std::u16string Widen(const std::string& text) {
  std::u16string out;
  if (Utf8ToUtf16(text, &out)) return out;
  // Not UTF-8: show its bytes as Latin-1 rather than nothing.
  out.assign(text.begin(), text.end());
  // Where char is signed, byte 0xE9 was widened to 0xFFE9; going through uint8_t brings it back to
  // 0x00E9.
  for (char16_t& c : out) c = char16_t(uint8_t(c));
  return out;
}

template <typename... Args>
std::u16string Format(const char* format, Args... args) {
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return Widen(text);
}

}  // namespace

bool SelectItemByData(SetupControl& control, int data) {
  for (size_t i = 0; i < control.items.size(); ++i)
    if (control.items[i].data == data) {
      control.selection = int(i);
      return true;
    }
  return false;
}

// Keeps references to the configuration, the adapters, the chosen index and the sound outputs, so
// these must outlive the dialog.
SetupDialog::SetupDialog(DeviceConfig& config, AdapterList& adapters, int& chosenAdapter, const SoundOutputs& sound,
                         std::vector<int> languages, Services services)
    : config_(config),
      adapters_(adapters),
      chosen_(chosenAdapter),
      sound_(sound),
      languages_(std::move(languages)),
      services_(std::move(services)) {
  for (const ControlSpec& s : kControls) {
    SetupControl c;
    c.id = s.id;
    c.kind = s.kind;
    c.phrase = s.phrase;
    c.text = Widen(s.text);
    c.x = s.x;
    c.y = s.y;
    c.width = s.width;
    c.height = s.height;
    controls_.push_back(std::move(c));
  }
}

// Null for an unknown id. The methods here use the result unchecked for ids in kControls, so a row
// can be removed only together with its uses.
SetupControl* SetupDialog::Control(int id) {
  for (SetupControl& c : controls_)
    if (c.id == id) return &c;
  return nullptr;
}

// Null when there are no adapters or the index is out of range. The pointer does not follow a
// later change of chosen_.
AdapterChoice* SetupDialog::Chosen() {
  if (chosen_ < 0 || size_t(chosen_) >= adapters_.size()) return nullptr;
  return &adapters_[size_t(chosen_)];
}

std::u16string SetupDialog::Phrase(int phrase) const {
  return services_.phrase ? services_.phrase(phrase) : u"NO_TEXT";
}

// Can run again, as each list is cleared before it is filled. The order matters: FillOutputs may
// replace the sound output that FillDrivers reads, and FillAdapters settles the adapter that
// FillModes reads.
void SetupDialog::Init() {
  result_ = kOpen;
  FillOutputs();
  FillAdapters();
  Control(kSetupTripleBuffer)->checked = config_.tripleBuffer != 0;
  Control(kSetupPostProcessing)->checked = config_.postProcessing != 0;
  SetupControl* aspect = Control(kSetupAspect);
  aspect->items.clear();
  for (int i = 0; i < int(std::size(kAspectTexts)); ++i) aspect->items.push_back({Widen(kAspectTexts[i]), i});
  aspect->selection = -1;
  SelectItemByData(*aspect, config_.aspect);
  FillSpeakers();
  SetupControl* rate = Control(kSetupMixingRate);
  rate->items.clear();
  for (int i = 0; i < int(std::size(kMixingRateTexts)); ++i) rate->items.push_back({Widen(kMixingRateTexts[i]), i});
  rate->selection = -1;
  SelectItemByData(*rate, config_.mixingRateIndex);
  Control(kSetupHardware3d)->checked = config_.hardware3d != 0;
  FillLanguages();
  FillModes();
  FillDrivers();
  ApplyTexts();
}

void SetupDialog::FillOutputs() {
  SetupControl* c = Control(kSetupOutput);
  c->items.clear();
  c->selection = -1;
  for (const OutputName& o : kOutputNames) {
    const SoundOutput* output = sound_.Find(o.id);
    // Outputs with no drivers are left out, so a listed output has at least driver 0.
    if (output && !output->drivers.empty()) c->items.push_back({Widen(o.name), o.id});
  }
  if (SelectItemByData(*c, config_.soundOutput) || c->items.empty()) return;
  // An output this machine does not offer: the automatic one, as a first
  // run has, else the first listed, so that the box and the drivers show a
  // choice and PLAY keeps one.
  config_.ResetSound(sound_);
  if (SelectItemByData(*c, config_.soundOutput)) return;
  c->selection = 0;
  config_.soundOutput = c->items[0].data;
  config_.soundDriver = 0;
  config_.SetDriverName(sound_.DriverName(config_.soundOutput, 0));
}

void SetupDialog::FillAdapters() {
  SetupControl* c = Control(kSetupAdapter);
  c->items.clear();
  c->selection = -1;
  for (size_t i = 0; i < adapters_.size(); ++i) {
    c->items.push_back({Widen(adapters_[i].description), int(i)});
    // There is no break: if two adapters share an identifier, the later one is chosen. chosen_ is
    // the caller's variable, so the caller sees the result too.
    if (adapters_[i].identifier == config_.adapterId) {
      c->selection = int(i);
      chosen_ = int(i);
    }
  }
  // A first run or a replaced card: no adapter carries the saved identifier,
  // yet the chosen one (the first) is what the modes show and PLAY keeps, so
  // the list shows it too rather than staying blank.
  if (c->selection < 0 && Chosen()) c->selection = chosen_;
}

void SetupDialog::FillLanguages() {
  SetupControl* c = Control(kSetupLanguage);
  c->items.clear();
  c->selection = -1;
  for (int file : languages_)
    c->items.push_back({services_.languageName ? services_.languageName(file) : std::u16string(), file});
  SelectItemByData(*c, config_.language);
  const bool several = languages_.size() > 1;
  c->enabled = several;
  Control(kSetupLanguageGroup)->enabled = several;
}

// The items are phrases, so ApplyTexts calls this again after a language change; the choice
// survives because it is read back from config_.speakerIndex.
void SetupDialog::FillSpeakers() {
  SetupControl* c = Control(kSetupSpeaker);
  c->items.clear();
  c->selection = -1;
  for (int i = 0; i < DeviceConfig::kSpeakerCount; ++i) c->items.push_back({Phrase(kSpeakerPhrases[i]), i});
  SelectItemByData(*c, config_.speakerIndex);
}

void SetupDialog::FillModes() {
  SetupControl* modes = Control(kSetupMode);
  SetupControl* track = Control(kSetupAnisotropy);
  modes->items.clear();
  modes->selection = -1;
  AdapterChoice* a = Chosen();
  if (!a) {
    FillRefreshAndAntialias();
    return;
  }
  for (size_t i = 0; i < a->modes.size(); ++i) {
    const DisplayMode& m = a->modes[i];
    modes->items.push_back({Format("%ld x %ld x %ld", long(m.width), long(m.height), long(m.colorBits)), int(i)});
  }
  SelectItemByData(*modes, a->modeIndex);
  track->rangeMin = 1;
  // The lower bound keeps the clamp below valid, which needs min <= max: a maximum of 0 gives the
  // range 1 to 1. With a maximum of 8, a kept value of 16 becomes 8.
  track->rangeMax = std::max(1, a->maxAnisotropy);
  a->anisotropy = std::clamp(a->anisotropy, track->rangeMin, track->rangeMax);
  track->position = a->anisotropy;
  config_.anisotropy = a->anisotropy;
  FillRefreshAndAntialias();
}

void SetupDialog::FillRefreshAndAntialias() {
  SetupControl* refresh = Control(kSetupRefresh);
  SetupControl* aa = Control(kSetupAntialias);
  refresh->items.clear();
  refresh->selection = -1;
  aa->items.clear();
  aa->selection = -1;
  AdapterChoice* a = Chosen();
  const DisplayMode* mode = a ? a->Mode() : nullptr;
  if (!mode) return;
  const int rates = std::clamp(mode->refreshCount, 0, int(std::size(mode->refreshRates)));
  for (int i = 0; i < rates; ++i) {
    const int rate = mode->refreshRates[i];
    refresh->items.push_back({rate == 0 ? Phrase(859) : Format("%i Hz", rate), rate});
  }
  if (!refresh->items.empty()) refresh->selection = 0;
  // Keeps the rate across a mode change only if the new mode lists it. With 75 kept and a list of
  // 0 and 60, 0 is stored and the first item stays selected.
  a->refreshRate = SelectItemByData(*refresh, a->refreshRate) ? a->refreshRate : 0;
  config_.refreshRate = a->refreshRate;

  aa->items.push_back({Phrase(853), 0});
  const std::u16string samples = Phrase(854);
  // Bit n of the mask stands for n samples: 0x14 has bits 2 and 4 set, so it adds the entries for
  // 2 and 4.
  for (int n = 2; n <= 16; ++n)
    if (mode->multisampleMask >> n & 1u) aa->items.push_back({Format("%i ", n) + samples, n});
  a->multisample = SelectItemByData(*aa, a->multisample) ? a->multisample : 0;
  config_.multisample = a->multisample;
}

// Lists the drivers of config_.soundOutput, which has to be set first. An unknown output gives an
// empty list and leaves the configured driver alone.
void SetupDialog::FillDrivers() {
  SetupControl* c = Control(kSetupDriver);
  c->items.clear();
  c->selection = -1;
  const SoundOutput* output = sound_.Find(config_.soundOutput);
  if (!output) return;
  for (size_t i = 0; i < output->drivers.size(); ++i) c->items.push_back({Widen(output->drivers[i]), int(i)});
  if (!SelectItemByData(*c, config_.soundDriver) && !c->items.empty()) {
    // Keep the block in step with what the list shows.
    c->selection = 0;
    config_.soundDriver = 0;
    config_.SetDriverName(output->drivers[0]);
  }
}

void SetupDialog::ApplyTexts() {
  if (services_.loadPhrases) services_.loadPhrases(config_.language);
  for (SetupControl& c : controls_)
    if (c.phrase) c.text = Phrase(c.phrase);
  FillSpeakers();
}

// Ignores anything but an existing item of a combo. A choice is stored by the item's data, not its
// row: the second row of the antialias box may mean 4 samples.
void SetupDialog::Select(int id, int index) {
  SetupControl* c = Control(id);
  if (!c || c->kind != Kind::Combo || index < 0 || size_t(index) >= c->items.size()) return;
  c->selection = index;
  const int data = c->items[size_t(index)].data;
  // Fetched before the switch, so it is still the former adapter once chosen_ changes; the adapter
  // case leaves it unused and FillModes looks up the new one.
  AdapterChoice* a = Chosen();
  switch (id) {
    case kSetupAdapter:
      if (data != chosen_) {
        chosen_ = data;
        FillModes();
      }
      break;
    case kSetupMode:
      if (a) {
        a->modeIndex = data;
        FillRefreshAndAntialias();
      }
      break;
    case kSetupOutput:
      // Compared before soundOutput is overwritten: a new output starts with its driver 0, while
      // choosing the same one again keeps the driver.
      if (data != config_.soundOutput) {
        config_.soundDriver = 0;
        config_.SetDriverName(sound_.DriverName(data, 0));
      }
      config_.soundOutput = data;
      FillDrivers();
      break;
    case kSetupLanguage:
      config_.language = data;
      ApplyTexts();
      // Some of these items are phrases as well and need the newly loaded table.
      FillRefreshAndAntialias();
      break;
    case kSetupRefresh:
      if (a) a->refreshRate = data;
      config_.refreshRate = data;
      break;
    case kSetupAntialias:
      if (a) a->multisample = data;
      config_.multisample = data;
      break;
    case kSetupSpeaker:
      config_.speakerIndex = data;
      break;
    case kSetupMixingRate:
      config_.mixingRateIndex = data;
      break;
    case kSetupAspect:
      config_.aspect = data;
      break;
    case kSetupDriver:
      config_.soundDriver = data;
      config_.SetDriverName(sound_.DriverName(config_.soundOutput, data));
      break;
    default:
      break;
  }
}

// Changes the control alone; Press copies the check boxes to the configuration on PLAY, so QUIT
// leaves those flags as they were.
void SetupDialog::SetChecked(int id, bool checked) {
  SetupControl* c = Control(id);
  if (c && c->kind == Kind::Check) c->checked = checked;
}

// Clamps, so a caller can step past an end: in the range 1 to 16, position 17 becomes 16.
void SetupDialog::ReleaseTrackbar(int position) {
  SetupControl* track = Control(kSetupAnisotropy);
  track->position = std::clamp(position, track->rangeMin, track->rangeMax);
  if (AdapterChoice* a = Chosen()) a->anisotropy = track->position;
  config_.anisotropy = track->position;
}

// Records the outcome in result_ for the owner to read. QUIT does not undo what the combo boxes
// and the trackbar have already written.
void SetupDialog::Press(int id) {
  switch (id) {
    case kSetupPlay: {
      config_.tripleBuffer = Control(kSetupTripleBuffer)->checked;
      config_.postProcessing = Control(kSetupPostProcessing)->checked;
      config_.hardware3d = Control(kSetupHardware3d)->checked;
      if (const AdapterChoice* a = Chosen()) {
        config_.adapterId = a->identifier;
        if (const DisplayMode* m = a->Mode()) {
          config_.width = m->width;
          config_.height = m->height;
          config_.colorBits = m->colorBits;
        }
      }
      result_ = kPlay;
      break;
    }
    case kSetupQuit:
      result_ = kQuit;
      break;
    case kSetupWebLink:
      if (services_.openWebPage) services_.openWebPage();
      break;
    default:
      break;
  }
}

}  // namespace vv
