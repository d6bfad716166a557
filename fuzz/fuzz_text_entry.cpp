// Reads bytes as key records typed into the edit field and the on-screen
// keyboard: every record, in every mode and layout, must leave the cursor
// and the selection inside the text, the text within its size, and the
// keyboard's selection inside its grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "TestFont.h"
#include "app/InputEvent.h"
#include "app/KeyboardController.h"
#include "platform/VirtualKeys.h"
#include "ui/GuiResource.h"
#include "ui/widgets/EditText.h"
#include "ui/widgets/VirtualKeyboard.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckField(const vv::EditText& field, size_t longest) {
  const int length = int(field.Text().size());
  Check(length <= int(longest));
  Check(field.Cursor() >= 0 && field.Cursor() <= length);
  if (field.SelectionActive())
    Check(field.SelectionStart() >= 0 && field.SelectionStart() < field.SelectionEnd() &&
          field.SelectionEnd() <= length);
  // The view may lag a text set from a script; drawing clamps it.
  Check(field.FirstVisible() >= 0 && field.VisibleCount() >= 0);
}

void CheckKeyboard(const vv::VirtualKeyboard& keyboard, size_t longest) {
  Check(keyboard.SelectedRow() >= 0 && keyboard.SelectedRow() < vv::kKeyRows);
  Check(keyboard.SelectedColumn() >= 0 && keyboard.SelectedColumn() < vv::kKeyColumns);
  Check(keyboard.Text().size() <= longest);
  Check(keyboard.Grid().kind >= vv::kLayoutLetters && keyboard.Grid().kind <= vv::kLayoutAccents);
}

void SetShift(bool down) {
  vv::platform::KeyMessage message;
  message.virtualKey = vv::platform::kVkShift;
  message.flags = down ? 0u : vv::platform::kKeyFlagKeyUp | vv::platform::kKeyFlagWasDown;
  vv::KeyboardController::KeyboardHookProc(0, message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    // Header: buffer size, keyboard mode, maximum size, pre-filled length;
    // then records of four bytes: character, virtual key, unit (two bytes).
    std::vector<std::string> seeds;
    std::string typing = {char(8), char(3), char(10), char(2)};
    for (const char* keys : {"ab\x25\x25\x27\x0d", "\x24\x23\x2e\x08\x1b\x28\x26"}) {
      for (const char* k = keys; *k; ++k) {
        const bool character = *k >= 'a';
        typing += {character ? *k : char(0), character ? char(0) : *k, character ? *k : char(0), char(0)};
      }
    }
    seeds.push_back(typing);
    return seeds;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const auto font = vv::test::MakeTestFont();
  static vv::GuiResource fontResource("font", font.get());
  const int bufferSize = data[0] % 40;
  const int mode = data[1] % 8;
  const int maxSize = data[2] % 60;
  const size_t prefilled = data[3] % 70;

  vv::EditText field;
  field.AttachResource(&fontResource);
  field.SetSize(40, 20);
  field.SetTextBufferSize(bufferSize);
  field.SetTextBuffer(std::u16string(prefilled, u'x'));
  vv::VirtualKeyboard keyboard;
  keyboard.SetMode(mode);
  keyboard.SetMaxSize(maxSize);
  keyboard.OnCreate();
  size_t fieldLongest = std::max(prefilled, size_t(bufferSize));

  for (size_t at = 4; at + 4 <= size; at += 4) {
    const int character = data[at];
    const int key = data[at + 1];
    const auto unit = char16_t(data[at + 2] | data[at + 3] << 8);
    // The top bit of the key byte holds Shift down for this record.
    SetShift((key & 0x80) != 0);
    field.HandleKey({character, key & 0x7F, 0, unit});
    CheckField(field, fieldLongest);
    keyboard.HandleKey(key & 0x7F, unit);
    if (key == 0x7F) keyboard.PressSelected();
    CheckKeyboard(keyboard, size_t(maxSize));
    // A field text beyond the buffer size only shrinks from here.
    fieldLongest = std::max(field.Text().size(), size_t(bufferSize));
  }
  SetShift(false);
  return 0;
}
