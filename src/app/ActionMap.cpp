/*
 * Turns the actions' input bindings into a fixed-size file image and back, and keeps a display
 * name beside each row. Loading checks the whole image before the map changes, so a refused file
 * leaves the current bindings standing. The names are derived from the rows and are not stored, so
 * whatever changes a row must refresh its name afterwards; the defaults, reading and duplicate
 * removal do this themselves, while a caller editing a row directly has to ask for it.
 */
#include "app/ActionMap.h"

#include <cstdio>

#include "core/DamagedFile.h"
#include "core/DiskFile.h"
#include "core/File.h"
#include "core/FilePath.h"
#include "core/HexId.h"
#include "core/LittleEndian.h"
#include "core/SaveFile.h"
#include "platform/VirtualKeys.h"

namespace vv {

namespace {

using namespace platform;

// Indexed by action. Letters stand for themselves because their virtual key codes equal their
// ASCII codes; a 0 leaves the action without a key.
constexpr uint8_t kDefaultKeys[kActionCount] = {
    kVkSpace, kVkControl, kVkDelete, 'C', kVkNext, 'R', kVkEnd, 'L', kVkReturn, kVkEscape,
    kVkUp,    kVkDown,    kVkLeft,   kVkRight, 0, 0, 0, 0, 'Z', 'A',
};

// The second player's keys on the same keyboard: W A S D to drive and the
// keys around them, clear of the first layout's but for A (the first
// player's shift up, which the second player's steering then keeps).
constexpr uint8_t kSecondKeys[kActionCount] = {
    'E', 'Q', 0, 'F', 'X', 'T', 0, 'G', '1', kVkTab, 'W', 'S', 'A', 'D', 0, 0, 0, 0, 'V', 'B',
};

// Each entry is an action number, so the 0 at position 4 means action 0 and not an empty place. An
// action may appear twice: 10 and 11 stand at positions 2 and 3 and again at 12 and 13.
constexpr uint8_t kLayouts[1][ControlLayout::kPositions] = {
    {12, 13, 10, 11, 0, 18, 19, 4, 1, 3, 5, 9, 10, 11, 7},
};

struct NamedKey {
  uint8_t key;
  const char* name;
};

constexpr NamedKey kKeyNames[] = {
    {kVkSpace, "SPACE"},      {kVkControl, "CONTROL"}, {kVkReturn, "RETURN"},     {kVkEscape, "ESCAPE"},
    {kVkUp, "UP"},            {kVkDown, "DOWN"},       {kVkLeft, "LEFT"},         {kVkRight, "RIGHT"},
    {kVkShift, "SHIFT"},      {kVkHome, "HOME"},       {kVkEnd, "END"},           {kVkPrior, "PAGE UP"},
    {kVkNext, "PAGE DOWN"},   {kVkInsert, "INSERT"},   {kVkDelete, "DELETE"},     {kVkMultiply, "*"},
    {kVkAdd, "+"},            {kVkSubtract, "-"},      {kVkDecimal, ","},         {kVkDivide, "%"},
    {0x60, "NUMPAD 0"},       {0x61, "NUMPAD 1"},      {0x62, "NUMPAD 2"},        {0x63, "NUMPAD 3"},
    {0x64, "NUMPAD 4"},       {0x65, "NUMPAD 5"},      {0x66, "NUMPAD 6"},        {0x67, "NUMPAD 7"},
    {0x68, "NUMPAD 8"},       {0x69, "NUMPAD 9"},       {kVkTab, "TAB"},
};

constexpr const char* kAxisNames[kAxisCount] = {"X-AXIS",  "Y-AXIS",  "Z-AXIS", "RX-AXIS",
                                                "RY-AXIS", "RZ-AXIS", "U-AXIS", "V-AXIS"};

bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// A row read from a file must name its own action and an input the
// devices' tables hold; an axis range must not be empty, as binding values
// divide by it.
bool ValidRow(const ActionBinding& b, int row) {
  // Rows are stored in action order, so a row carrying another number shows a shifted or damaged
  // table.
  if (b.action != row) return false;
  switch (b.kind) {
    case kBindingKey:
      return InRange(b.code, 0, kVirtualKeyCount - 1);
    case kBindingAxis:
      return InRange(b.code, 0, kAxisCount - 1) && b.from != b.to;
    case kBindingButton:
      return InRange(b.code, 0, kButtonCount - 1);
    default:
      return false;
  }
}

}  // namespace

int ControlLayout::ActionAt(int layout, int position) {
  if (layout != 0 || position < 0 || position >= kPositions) return -1;
  uint8_t action = kLayouts[layout][position];
  // The table is unsigned and marks an empty position with 255, which callers see as -1.
  return action == kNone ? -1 : action;
}

int DefaultKeyboardKey(int action) { return action >= 0 && action < kActionCount ? kDefaultKeys[action] : 0; }

bool ActionMap::BindsKey(int virtualKey) const {
  // Code 0 marks an empty row, so without this test key 0 would match every unbound action.
  if (virtualKey == 0) return false;
  for (const ActionBinding& b : rows_)
    if (b.kind == kBindingKey && b.code == virtualKey) return true;
  return false;
}

const char* KeyName(int virtualKey) {
  for (const NamedKey& k : kKeyNames)
    if (k.key == virtualKey) return k.name;
  return nullptr;
}

std::string ActionMap::FileName(const uint8_t guid[kGuidBytes]) {
  return std::string("Savegame/am") + BytesToHex(guid) + ".dat";
}

bool ActionMap::Load(const uint8_t guid[kGuidBytes]) {
  std::string name = FileName(guid);
  std::unique_ptr<DiskFile> file = OpenDiskFile(name.c_str(), kOpenRead | kOpenBinary);
  if (!file) return false;
  std::string problem;
  const int64_t size = file->GetSize();
  // Checked before reading because the buffer holds exactly one image; a longer file would
  // otherwise pass with its tail ignored.
  if (size != int64_t(kFileSize)) {
    problem = "is " + std::to_string(size) + " bytes, not " + std::to_string(kFileSize);
  } else {
    FileBytes bytes{};
    if (file->Read(bytes.data(), bytes.size()) != bytes.size())
      problem = "cannot be read whole";
    else if (Read(bytes.data(), bytes.size(), &problem))
      return true;
  }
  // Lets go of the file before it is moved, as Windows can refuse to rename one that is still
  // open.
  file.reset();
  // The defaults the caller takes will be saved in its place.
  MoveDamagedFileAside(ResolveDiskPath(name), "is not a valid action map (" + problem + ")",
                       "the default controls are used");
  return false;
}

bool ActionMap::Save(const uint8_t guid[kGuidBytes]) const {
  FileBytes bytes = Write();
  return SaveFile(FileName(guid), bytes.data(), bytes.size(), "the controls");
}

ActionMap::FileBytes ActionMap::Write() const {
  FileBytes bytes{};
  uint8_t* p = bytes.data();
  // The header is four 32-bit words, 16 bytes, and row i starts at 16 + 16 * i: row 19 starts at
  // 320 and ends at 336, the file's size. Read uses the same offsets, so the two must change
  // together.
  StoreLE32(p, kFileVersion);
  StoreLE32(p + 4, uint32_t(sensitivity));
  StoreLE32(p + 8, uint32_t(deadZone));
  StoreLE32(p + 12, uint32_t(saturation));
  p += 16;
  for (const ActionBinding& b : rows_) {
    StoreLE32(p, uint32_t(b.action));
    StoreLE32(p + 4, uint32_t(b.code));
    StoreLE32(p + 8, uint32_t(b.kind));
    // The range ends keep their two's complement bits: -10000 is stored as 0xD8F0, and the int16_t
    // cast in Read brings the sign back.
    StoreLE16(p + 12, uint16_t(b.from));
    StoreLE16(p + 14, uint16_t(b.to));
    p += 16;
  }
  return bytes;
}

bool ActionMap::Read(const uint8_t* bytes, size_t size, std::string* problem) {
  auto refuse = [problem](const std::string& why) {
    if (problem) *problem = why;
    return false;
  };
  // Must come first, since the loads below index the buffer without further bounds checks.
  if (size != kFileSize) return refuse("it is " + std::to_string(size) + " bytes, not " + std::to_string(kFileSize));
  if (LoadLE32(bytes) != kFileVersion) return refuse("version " + std::to_string(LoadLE32(bytes)) + ", not " +
                                                     std::to_string(kFileVersion));
  static const char* const kSettingNames[3] = {"sensitivity", "dead zone", "saturation"};
  int32_t settings[3];
  for (int i = 0; i < 3; ++i) {
    settings[i] = int32_t(LoadLE32(bytes + 4 + 4 * i));
    if (!InRange(settings[i], 0, 100))
      return refuse(std::string(kSettingNames[i]) + " " + std::to_string(settings[i]) + ", not 0 to 100");
  }
  // Rows are gathered in a local array and copied to the members only once all have passed, so a
  // bad last row cannot leave a half-replaced map.
  std::array<ActionBinding, kActionCount> rows;
  const uint8_t* p = bytes + 16;
  for (int i = 0; i < kActionCount; ++i, p += 16) {
    ActionBinding& b = rows[i];
    b.action = int32_t(LoadLE32(p));
    b.code = int32_t(LoadLE32(p + 4));
    b.kind = int32_t(LoadLE32(p + 8));
    b.from = int16_t(LoadLE16(p + 12));
    b.to = int16_t(LoadLE16(p + 14));
    if (!ValidRow(b, i))
      return refuse("row " + std::to_string(i) + ": action " + std::to_string(b.action) + ", kind " +
                    std::to_string(b.kind) + ", code " + std::to_string(b.code) + ", range " + std::to_string(b.from) +
                    " to " + std::to_string(b.to));
  }
  sensitivity = settings[0];
  deadZone = settings[1];
  saturation = settings[2];
  rows_ = rows;
  UpdateAllNames();
  return true;
}

void ActionMap::SetKeyboardDefaults(KeyboardLayout keys) {
  const uint8_t* table = keys == KeyboardLayout::kSecond ? kSecondKeys : kDefaultKeys;
  // A table entry of 0 yields a key binding with code 0, which is exactly what IsEmpty tests for.
  for (int i = 0; i < kActionCount; ++i) rows_[i] = ActionBinding{i, table[i], kBindingKey, 0, 0};
  sensitivity = 50;
  deadZone = 0;
  saturation = 100;
  UpdateAllNames();
}

void ActionMap::UpdateBindingName(int row) {
  if (row < 0 || row >= kActionCount) return;
  const ActionBinding& b = rows_[row];
  char* name = names_[row].data();
  // Stays in place for an empty row and also for a bound key that has no entry in the name table.
  const char* text = "---";
  switch (b.kind) {
    case kBindingKey:
      if ((b.code >= 'A' && b.code <= 'Z') || (b.code >= '0' && b.code <= '9')) {
        std::snprintf(name, kNameSize, "%c", char(b.code));
        return;
      }
      if (const char* keyName = KeyName(b.code)) text = keyName;
      break;
    case kBindingAxis:
      if (InRange(b.code, 0, kAxisCount - 1)) {
        // The direction comes from the order of the range, whichever axis it is: axis 1 from 0 to
        // -10000 reads "Y-AXIS LEFT".
        std::snprintf(name, kNameSize, "%s %s", kAxisNames[b.code], b.to < b.from ? "LEFT" : "RIGHT");
        return;
      }
      break;
    case kBindingButton:
      // Buttons are stored from 0 but shown from 1, so code 0 reads "BUTTON 1".
      std::snprintf(name, kNameSize, "BUTTON %i", int(b.code) + 1);
      return;
    default:
      break;
  }
  std::snprintf(name, kNameSize, "%s", text);
}

void ActionMap::UpdateAllNames() {
  for (int i = 0; i < kActionCount; ++i) UpdateBindingName(i);
}

// Call after changing the row, which wins over the others. With the first player's defaults,
// binding row 0 to 'A' empties row 19, which then shows "---".
void ActionMap::ResolveDuplicates(int row) {
  if (row < 0 || row >= kActionCount) return;
  UpdateBindingName(row);
  for (int i = 0; i < kActionCount; ++i) {
    // The range counts as part of the input, so 0 to 10000 and 0 to -10000 on one axis can serve
    // two actions. When the given row is itself empty, the other empty rows match and are merely
    // emptied again.
    if (i == row || !rows_[i].SameInput(rows_[row])) continue;
    rows_[i].code = 0;
    rows_[i].kind = kBindingKey;
    rows_[i].from = 0;
    rows_[i].to = 0;
    UpdateBindingName(i);
  }
}

}  // namespace vv
