#pragma once

// What each of the 20 actions is bound to on one input device (a key, a
// button or a range of an axis), the device's sensitivity, dead zone and
// saturation, and the bindings' display names for the controls menu. Each
// device's map is kept in "Savegame/am<GUID>.dat".

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vv {

inline constexpr int kActionCount = 20;
inline constexpr int kGuidBytes = 16;

enum BindingKind : int32_t { kBindingKey = 0, kBindingAxis = 1, kBindingButton = 2 };

inline constexpr int kAxisCount = 8;
inline constexpr int kButtonCount = 128;
inline constexpr int kVirtualKeyCount = 256;

// One row of a map; also 16 bytes of the map file.
struct ActionBinding {
  int32_t action = 0;
  int32_t code = 0;  // virtual key, axis number 0-7 or button number
  int32_t kind = kBindingKey;
  int16_t from = 0;  // axis range, -10000..10000
  int16_t to = 0;

  bool IsEmpty() const { return kind == kBindingKey && code == 0; }
  bool SameInput(const ActionBinding& o) const {
    return code == o.code && kind == o.kind && from == o.from && to == o.to;
  }
  // An axis binding's value at that axis position: 0 at from, 1 at to, not
  // clamped.
  float AxisValue(int axisValue) const { return float(axisValue - from) / float(to - from); }
};

// The positions of the controls menu and the raw buttons, by action.
class ControlLayout {
 public:
  static constexpr int kPositions = 15;
  static constexpr uint8_t kNone = 255;
  // The action at a position of the layout, or -1.
  static int ActionAt(int layout, int position);
};

// Which keys a keyboard's map starts from: the first player's, or the
// second player's on the same keyboard.
enum class KeyboardLayout { kFirst, kSecond };

class ActionMap {
 public:
  static constexpr int kNameSize = 64;
  static constexpr uint32_t kFileVersion = 0x10002;
  static constexpr size_t kFileSize = 16 + 16 * kActionCount;
  using FileBytes = std::array<uint8_t, kFileSize>;

  ActionMap() { SetKeyboardDefaults(); }

  // "Savegame/am" + the GUID's 32 hexadecimal digits + ".dat".
  static std::string FileName(const uint8_t guid[kGuidBytes]);
  // Reads the device's file from disk: true when it exists and is a valid
  // map (size, version, settings 0-100, every row for its own action with
  // a code in range); otherwise false with the map unchanged. A file that
  // exists but is not valid is moved aside as "<name>.bad" with a message,
  // so that the defaults saved in its place lose nothing.
  bool Load(const uint8_t guid[kGuidBytes]);
  // Writes the device's file, creating the save folder when needed; false
  // when it cannot be written.
  bool Save(const uint8_t guid[kGuidBytes]) const;

  // The file's bytes, and the map from them (validated as Load does; what
  // is wrong goes to `problem`).
  FileBytes Write() const;
  bool Read(const uint8_t* bytes, size_t size, std::string* problem = nullptr);

  // Clears the rows, takes the default keyboard bindings and settings
  // (sensitivity 50, dead zone 0, saturation 100) and refreshes the names.
  void SetKeyboardDefaults(KeyboardLayout keys = KeyboardLayout::kFirst);
  void UpdateBindingName(int row);
  void UpdateAllNames();
  // Refreshes the row's name and empties every other row bound to the same
  // input, so one input serves only one action.
  void ResolveDuplicates(int row);

  // Whether some row is bound to that key.
  bool BindsKey(int virtualKey) const;

  const ActionBinding& Row(int row) const { return rows_[row]; }
  ActionBinding& Row(int row) { return rows_[row]; }
  const char* Name(int row) const { return names_[row].data(); }

  int sensitivity = 50;
  int deadZone = 0;
  int saturation = 100;
  int remapRow = -1;  // the row being remapped, -1 when none
  int layout = 0;

 private:
  std::array<ActionBinding, kActionCount> rows_{};
  std::array<std::array<char, kNameSize>, kActionCount> names_{};
};

// The default keyboard key of each action (0 for none); the keyboard's menu
// buttons always use these.
int DefaultKeyboardKey(int action);
// The display name of a key that is not a letter or digit, or null.
const char* KeyName(int virtualKey);

}  // namespace vv
