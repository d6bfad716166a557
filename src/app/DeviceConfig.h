#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/AdapterChoice.h"
#include "app/SoundOutputs.h"

namespace vv {

// The display and sound devices the player chose, kept in
// "Savegame/device.cfg" as one 172-byte little-endian block.
struct DeviceConfig {
  static constexpr const char* kPath = "Savegame/device.cfg";
  static constexpr size_t kSize = 172;
  static constexpr uint32_t kFormatMark = 0x20060814u;
  static constexpr size_t kDriverNameSize = 80;  // with its terminating zero
  static constexpr int kSpeakerCount = 6;
  static constexpr int kMixingRateCount = 4;
  static constexpr int kSpeakerModes[kSpeakerCount] = {2, 4, 1, 3, 5, 0};
  static constexpr int kMixingRates[kMixingRateCount] = {11025, 22050, 44100, 48000};
  static constexpr int kAspectCount = 4;  // 4:3, 16:10, 16:9, 5:4
  static constexpr int kMaxMultisample = 16;
  static constexpr int kMaxAnisotropy = 16;
  // Mip filters: 1 reads the nearest level, 2 blends the two nearest. A
  // first start on a software rasteriser takes the cheaper one.
  static constexpr int kSoftwareMipFilter = 1;

  uint32_t formatMark = 0;
  int soundOutput = 0;
  int soundDriver = 0;
  std::string driverName;  // at most kDriverNameSize - 1 bytes
  int speakerIndex = 0;    // 0..5
  int hardware3d = 0;
  int mixingRateIndex = 0;  // 0..3
  std::array<uint8_t, 16> adapterId{};
  int width = 0;
  int height = 0;
  int colorBits = 0;
  int refreshRate = 0;
  int aspect = 0;
  int multisample = 0;
  int anisotropy = 0;
  int mipFilter = 0;
  int tripleBuffer = 0;
  int postProcessing = 0;
  uint32_t reserved160 = 0;
  int language = 0;
  uint32_t reserved168 = 0;

  // Reads a block of kSize bytes; false (and the block untouched) for
  // another size or format mark. A driver name that fills its field without
  // a terminating zero is cut, and a field outside the values it can hold
  // (list indexes, flags, aspect, antialiasing, anisotropy, mip filter)
  // takes its default.
  bool Parse(const uint8_t* data, size_t size);
  std::vector<uint8_t> Serialize() const;

  // Reads the file when it exists on disk; true for a valid file, otherwise
  // the block holds the defaults. An existing file that is not a valid
  // block is moved aside as "<path>.bad" with a message; one that cannot be
  // opened is fatal.
  bool Load(const char* path, const SoundOutputs& sound, int defaultLanguage);
  // Writes the block through SaveFile (creating the save folder); 1 when it
  // was saved, 0 (reported) when not.
  int Save(const char* path) const;

  void SetDefaults(const SoundOutputs& sound, int defaultLanguage);
  // The audio layer's automatic output, its first driver and that driver's
  // name.
  void ResetSound(const SoundOutputs& sound);
  void SetDriverName(const std::string& name);

  // The audio layer's values of the chosen indexes (four speakers and a
  // rate of 44100 Hz for an index outside its list).
  int SpeakerMode() const;
  int MixingRate() const;

  // Whether the block fits the machine: its language is in the list, its
  // sound driver still exists under the same name (else the sound part is
  // reset), an adapter has its identifier (stored in `chosen`), and that
  // adapter has a mode of its size, colour bits, refresh rate and
  // multisample type.
  bool Check(const std::vector<int>& languages, const SoundOutputs& sound, const AdapterList& adapters,
             int* chosen);
};

// The name as the block can hold it: cut to the field's size less its
// terminating zero.
std::string FitDriverName(const std::string& name);

}  // namespace vv
