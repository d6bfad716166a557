/*
 * Converts the device choice between its fields and a fixed byte block, and tests it against the
 * machine. Load fills the fields through Parse or, failing that, SetDefaults; Save writes what
 * Serialize lays out. Parse and Serialize must agree on each offset. Check comes after loading,
 * because only there are the size, refresh rate and language compared with what the machine
 * offers.
 */
#include "app/DeviceConfig.h"

#include <algorithm>
#include <cstring>

#include "core/DamagedFile.h"
#include "core/File.h"
#include "core/FilePath.h"
#include "core/LittleEndian.h"
#include "core/SaveFile.h"

namespace vv {

namespace {

// A field's value when it is one the field can hold, else its default.
int InRange(int v, int low, int high, int fallback) { return v >= low && v <= high ? v : fallback; }

}  // namespace

// Check passes the machine's driver name through here as well, so a 100-byte name, stored as its
// first 79 bytes, still matches.
std::string FitDriverName(const std::string& name) {
  std::string fitted = name.substr(0, std::min(name.size(), DeviceConfig::kDriverNameSize - 1));
  // A zero inside the name would end it in the file.
  fitted.resize(std::strlen(fitted.c_str()));
  return fitted;
}

void DeviceConfig::SetDriverName(const std::string& name) { driverName = FitDriverName(name); }

// The fallback equals the entry at Parse's default index 1, as MixingRate's 44100 equals the entry
// at index 2.
int DeviceConfig::SpeakerMode() const {
  return speakerIndex >= 0 && speakerIndex < kSpeakerCount ? kSpeakerModes[speakerIndex] : 4;
}

int DeviceConfig::MixingRate() const {
  return mixingRateIndex >= 0 && mixingRateIndex < kMixingRateCount ? kMixingRates[mixingRateIndex] : 44100;
}

bool DeviceConfig::Parse(const uint8_t* data, size_t size) {
  // The size is tested first, so the mark is never read from a shorter block. Both tests precede
  // the first assignment, which leaves the fields untouched on failure.
  if (size != kSize || LoadLE32(data) != kFormatMark) return false;
  auto word = [data](size_t offset) { return int(LoadLE32(data + offset)); };
  formatMark = kFormatMark;
  soundOutput = word(4);
  soundDriver = word(8);
  // The field need not hold a zero: never read past it.
  const char* name = reinterpret_cast<const char*>(data + 12);
  driverName.assign(name, strnlen(name, kDriverNameSize - 1));
  // Values no machine could offer are taken as their defaults, so that the
  // setup dialog shows a choice in every box and PLAY writes a valid block.
  soundDriver = std::max(soundDriver, 0);
  speakerIndex = InRange(word(92), 0, kSpeakerCount - 1, 1);
  hardware3d = InRange(word(96), 0, 1, 0);
  mixingRateIndex = InRange(word(100), 0, kMixingRateCount - 1, 2);
  std::copy(data + 104, data + 120, adapterId.begin());
  // Size, colour bits and refresh rate are taken as they stand; Check looks for them among the
  // adapter's modes.
  width = word(120);
  height = word(124);
  colorBits = word(128);
  refreshRate = word(132);
  aspect = InRange(word(136), 0, kAspectCount - 1, 0);
  // The range starts at 2, so a stored 1 becomes 0, which Check accepts on any mode that matches
  // otherwise.
  multisample = InRange(word(140), 2, kMaxMultisample, 0);
  anisotropy = InRange(word(144), 1, kMaxAnisotropy, 1);
  mipFilter = InRange(word(148), 0, 2, 2);
  tripleBuffer = InRange(word(152), 0, 1, 1);
  postProcessing = InRange(word(156), 0, 1, 1);
  reserved160 = LoadLE32(data + 160);
  language = word(164);
  reserved168 = LoadLE32(data + 168);
  return true;
}

std::vector<uint8_t> DeviceConfig::Serialize() const {
  std::vector<uint8_t> out;
  out.reserve(kSize);
  auto word = [&out](int v) { AppendLE32(out, uint32_t(v)); };
  AppendLE32(out, formatMark);
  word(soundOutput);
  word(soundDriver);
  const std::string name = FitDriverName(driverName);
  out.insert(out.end(), name.begin(), name.end());
  // Pads the name to its full 80 bytes, keeping the later fields at their offsets: a 10-byte name
  // gets 70 zeros, and the speaker index lands at 12 + 80 = 92.
  out.resize(out.size() + kDriverNameSize - name.size(), 0);
  word(speakerIndex);
  word(hardware3d);
  word(mixingRateIndex);
  out.insert(out.end(), adapterId.begin(), adapterId.end());
  word(width);
  word(height);
  word(colorBits);
  word(refreshRate);
  word(aspect);
  word(multisample);
  word(anisotropy);
  word(mipFilter);
  word(tripleBuffer);
  word(postProcessing);
  AppendLE32(out, 0);  // reserved, always written 0
  word(language);
  // Unlike the word at 160, this one goes back as it was read.
  AppendLE32(out, reserved168);
  return out;
}

void DeviceConfig::ResetSound(const SoundOutputs& sound) {
  soundOutput = sound.AutomaticOutput();
  soundDriver = 0;
  SetDriverName(sound.DriverName(soundOutput, 0));
}

void DeviceConfig::SetDefaults(const SoundOutputs& sound, int defaultLanguage) {
  *this = DeviceConfig();
  // A fresh block has mark 0, and Serialize writes the mark as it stands; without this line Parse
  // would reject the saved file.
  formatMark = kFormatMark;
  width = 1024;
  height = 768;
  colorBits = 16;
  tripleBuffer = 1;
  postProcessing = 1;
  anisotropy = 1;
  mipFilter = 2;
  language = defaultLanguage;
  ResetSound(sound);
  mixingRateIndex = 2;
  hardware3d = 0;
  speakerIndex = 1;
}

bool DeviceConfig::Load(const char* path, const SoundOutputs& sound, int defaultLanguage) {
  if (FileExists(path, kOpenDiskOnly)) {
    std::string problem;
    {
      // The inner scope ends the File object before the file is moved aside. The exact size is
      // required before reading, so a longer file is refused rather than cut.
      File file(path, kOpenRead | kOpenBinary | kOpenDiskOnly);
      uint8_t bytes[kSize];
      const int64_t size = file.GetSize();
      if (size != int64_t(kSize))
        problem = "is " + std::to_string(size) + " bytes, not " + std::to_string(kSize);
      else if (file.Read(bytes, kSize) != kSize)
        problem = "cannot be read whole";
      else if (!Parse(bytes, kSize))
        problem = "does not begin with the format mark " + std::to_string(kFormatMark);
      else
        return true;
    }
    // The setup dialog's choice will be saved in its place.
    MoveDamagedFileAside(ResolveDiskPath(path), "is not a valid device choice (" + problem + ")",
                         "the default devices are used and the setup dialog opens");
  }
  SetDefaults(sound, defaultLanguage);
  return false;
}

int DeviceConfig::Save(const char* path) const {
  const std::vector<uint8_t> bytes = Serialize();
  return SaveFile(path, bytes.data(), bytes.size(), "the device choice") ? 1 : 0;
}

// Stops at the first mismatch and keeps what it changed until then. An unknown language returns
// before the sound part is looked at, and a sound mismatch returns before an adapter is sought.
// The chosen index is stored even when no mode of that adapter fits.
bool DeviceConfig::Check(const std::vector<int>& languages, const SoundOutputs& sound, const AdapterList& adapters,
                         int* chosen) {
  if (std::find(languages.begin(), languages.end(), language) == languages.end()) return false;
  const SoundOutput* output = sound.Find(soundOutput);
  if (!output || soundDriver < 0 || size_t(soundDriver) >= output->drivers.size() ||
      driverName != FitDriverName(output->drivers[size_t(soundDriver)])) {
    ResetSound(sound);
    return false;
  }
  int found = -1;
  for (size_t i = 0; i < adapters.size() && found < 0; ++i)
    if (adapters[i].identifier == adapterId) found = int(i);
  if (found < 0) return false;
  if (chosen) *chosen = found;
  for (const DisplayMode& m : adapters[size_t(found)].modes) {
    if (m.width != width || m.height != height || m.colorBits != colorBits) continue;
    // The count is held within the array's bounds. With 0 rates the search finds nothing, so such
    // a mode never fits.
    const int rates = std::clamp(m.refreshCount, 0, int(std::size(m.refreshRates)));
    if (std::find(m.refreshRates, m.refreshRates + rates, refreshRate) == m.refreshRates + rates) continue;
    // Bit n of the mask stands for multisample n: 4 needs bit 4, a mask holding 16. The bound of
    // 32 keeps the shift defined.
    if (multisample == 0 || (multisample > 0 && multisample < 32 && (m.multisampleMask >> multisample & 1u)))
      return true;
  }
  return false;
}

}  // namespace vv
