/*
 * Runs a text entry page in which queued keys and pad buttons are reduced to virtual-key codes for
 * HandleKey, which moves the selection, types a unit directly or presses the selected cell. Press
 * then edits the text or rebuilds the key grid, and Draw shows the same state. The text, its
 * cursor and the untouched flag belong together: while the flag is set, the next character or
 * delete replaces the whole text. OnCreate loads the text, builds the grid and claims text entry,
 * which the destructor releases once the last created keyboard goes.
 */
#include "ui/widgets/VirtualKeyboard.h"

#include <algorithm>
#include <cmath>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "render/Font.h"
#include "script/ScriptValue.h"
#include "script/ScriptWideString.h"
#include "ui/GuiDraw.h"
#include "ui/GuiEvent.h"
#include "ui/MenuSound.h"
#include "ui/GuiResource.h"
#include "ui/StaticText.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"
#include "ui/WmScript.h"
#include "ui/widgets/TextEntrySupport.h"
#include "ui/widgets/WidgetScriptEvents.h"

namespace vv {

namespace {

// Windows virtual-key codes, as HandleKey receives them. They are separate from the grid's cell
// codes that Press takes: kKeyDeleteKey is a key on the real keyboard, kKeyDelete a cell on the
// page.
enum : int {
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyShift = 16,
  kKeyControl = 17,
  kKeyEscape = 27,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyDeleteKey = 46,
};

// The game controllers' menu buttons and the keys they stand for.
struct PadKey {
  int button;
  int key;
};
constexpr PadKey kPadKeys[] = {
    {kButtonUp, kKeyUp},         {kButtonDown, kKeyDown},     {kButtonLeft, kKeyLeft},
    {kButtonRight, kKeyRight},   {kButtonA, kKeyEnter},       {kButtonStart, kKeyEnter},
    {kButtonB, kKeyEscape},      {kButtonSelect, kKeyEscape}, {kButtonX, kKeyBackspace},
};

// Layout of the page on the virtual screen.
constexpr float kScreenRight = 640;
constexpr float kTitleY = 86, kInputY = 126, kTitleTextX = 85;
constexpr float kTextX = 101, kTextY = 127;
// Rows are slanted: row r starts at x = 72 + 16 * r and y = 170 + 41 * r, so row 2 starts at (104,
// 252).
constexpr float kRowsY = 170, kRowStep = 41, kRowsX = 72, kRowIndent = 16;
// The column step must stay the key width plus the gap, 32 + 5 = 37, or wide keys no longer line
// up with the single keys in other rows.
constexpr float kColumnStep = 37, kKeyWidth = 32, kKeyGap = 5, kLabelHeight = 37;
constexpr float kRowImageX = 23, kRowImageY = 3;
constexpr float kCursorBase = 122;
constexpr uint32_t kUntouchedShade = 0x59FFFFFFu;
constexpr int kTextPaletteEntry = 33, kDisabledPaletteEntry = 2;
// The key strips' frames: the key, and the selected key's pulse.
constexpr float kFrame0[4] = {0, 0, 0.25f, 1};
constexpr float kFrame3[4] = {0.75f, 0, 1, 1};

uint32_t WithAlpha(uint32_t color, uint32_t alpha) { return alpha << 24 | (color & 0xFFFFFFu); }

// Folds A to Z only; accented letters and other units pass through unchanged.
std::u16string Lower(const std::u16string& label) {
  std::u16string out = label;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

// The image pair of a script property: a table {left, right} of resources.
void ReadPair(lua_State* L, int index, GuiResource* pair[2]) {
  // A value that is not a table leaves the pair as it was, while a table overwrites both slots
  // from its entries 1 and 2.
  if (!lua_istable(L, index)) return;
  for (int i = 0; i < 2; ++i) {
    lua_rawgeti(L, index, i + 1);
    pair[i] = ScriptResource(L, lua_gettop(L));
    lua_pop(L, 1);
  }
}

// The left image at its natural size, the right one stretched from its
// right edge to the screen's.
void DrawPair(GuiResource* const pair[2], float x, float y) {
  const float leftWidth = GetResourceWidth(pair[0]);
  if (pair[0]) DrawResource({x, y, leftWidth, GetResourceHeight(pair[0])}, pair[0], nullptr);
  if (pair[1]) DrawResource({x + leftWidth, y, kScreenRight - (x + leftWidth), GetResourceHeight(pair[1])}, pair[1], nullptr);
}

}  // namespace

VirtualKeyboard::VirtualKeyboard() : Window(kWindowVirtualKeyboard) {
  SetHandlerMask(kHandleCommands | kHandleInput);
}

namespace {

// The keyboards alive and the text repeat the first found. A page that
// asks a second text on a keyboard page of its own (a new password after
// the current one) makes the new keyboard before the old one goes: the
// old one's end must not take text entry from the new, whose typed
// characters were then lost.
int liveKeyboards = 0;
bool repeatBeforeKeyboards = false;

}  // namespace

VirtualKeyboard::~VirtualKeyboard() {
  // A keyboard that OnCreate never counted must not lower the count or touch the input settings.
  if (!created_) return;
  if (--liveKeyboards > 0) return;
  if (InputManager* input = InputManager::Instance()) {
    input->SetRepeatsText(repeatBeforeKeyboards);
    input->SetTextEntry(false);
  }
}

void VirtualKeyboard::OnCreate() {
  WindowManager* manager = WindowManager::Current();
  // The text comes before the grid because Build is told whether the text is empty.
  text_ = manager ? manager->TextInput() : std::u16string();
  cursor_ = int(text_.size());
  untouched_ = true;
  lowerCase_ = false;
  if (InputManager* input = InputManager::Instance()) {
    input->SetTextEntry(true);
    // Must run before the flag is cleared below, and only for the first keyboard: a second one
    // would read the false set by the first, and the destructor would restore that instead of the
    // original setting.
    if (liveKeyboards == 0) repeatBeforeKeyboards = input->RepeatsText();
    input->SetRepeatsText(false);
    // The Enter that opened the page is still queued (menus keep text
    // entry on): it would press DONE at once.
    input->ClearEvents();
  }
  // Counted once per object, however often OnCreate runs, since the destructor takes off only one.
  if (!created_) ++liveKeyboards;
  created_ = true;
  labels_ = KeyLabels::FromPhrases();
  grid_.Build(kLayoutLetters, mode_, text_.empty(), lowerCase_, labels_);
  row_ = 3;
  column_ = 10;
  if (manager) {
    smallKey_ = manager->FindResource(kSmallKeyImage);
    bigKey_ = manager->FindResource(kBigKeyImage);
  }
}

void VirtualKeyboard::SetText(std::u16string text) {
  if (maxSize_ > 0 && int(text.size()) > maxSize_) text.resize(size_t(maxSize_));
  text_ = std::move(text);
  cursor_ = int(text_.size());
  untouched_ = true;
}

void VirtualKeyboard::AttachResource(GuiResource* resource) {
  if (resource && resource->Kind() == kResourceFont) font_ = resource;
}

void VirtualKeyboard::DetachResource(GuiResource* resource) {
  // The page borrows these pointers, so a newly added resource slot has to join this list or it
  // would outlive its resource. The loop does not stop at a match because one resource can fill
  // several slots, such as the same font for keys and title.
  for (GuiResource** slot : {&font_, &titleFont_, &smallKey_, &bigKey_, &titleImages_[0], &titleImages_[1],
                             &inputImages_[0], &inputImages_[1], &rowImages_[0], &rowImages_[1]})
    if (*slot == resource) *slot = nullptr;
}

bool VirtualKeyboard::SetScriptProperty(lua_State* L, const char* key, int value) {
  const std::string_view name = key ? key : "";
  if (name == "Font") {
    // A known name counts as handled even if its value yields no font; the previous font then
    // stays.
    if (GuiResource* font = ScriptFontProperty(L, value)) AttachResource(font);
    return true;
  }
  if (name == "TitleFont") {
    GuiResource* font = ScriptFontProperty(L, value);
    if (font && font->Kind() == kResourceFont) titleFont_ = font;
    return true;
  }
  if (name == "MaxSize") {
    SetMaxSize(ScriptValue(L, value).ToInt());
    return true;
  }
  if (name == "Mode") {
    SetMode(ScriptValue(L, value).ToInt());
    return true;
  }
  if (name == "TitleResources") return ReadPair(L, value, titleImages_), true;
  if (name == "InputResources") return ReadPair(L, value, inputImages_), true;
  if (name == "KeyboardResources") return ReadPair(L, value, rowImages_), true;
  return Window::SetScriptProperty(L, key, value);
}

void VirtualKeyboard::SetMode(int mode) {
  mode_ = mode;
  // Before creation the mode is only stored: the labels are not loaded yet, and OnCreate builds
  // the grid with this mode anyway.
  if (created_) RebuildForText();
}

void VirtualKeyboard::SetSelection(int row, int column) {
  row_ = std::clamp(row, 0, kKeyRows - 1);
  column_ = std::clamp(column, 0, kKeyColumns - 1);
}

std::u16string VirtualKeyboard::ShownText() const {
  // One star per UTF-16 unit keeps the length equal, so cursor_ is a valid index into both the
  // real and the shown text.
  return mode_ == kKeyboardPassword ? std::u16string(text_.size(), u'*') : text_;
}

void VirtualKeyboard::ProcessKeyQueue() {
  InputManager* input = InputManager::Instance();
  if (!input) return;
  InputEvent event;
  while (input->PopEvent(&event)) HandleKey(event.virtualKey, char16_t(event.unit & 0xFFFF));
  // The game controllers come after the keyboard, whose keys (of both its
  // layouts) the queue already brought; each controller gives its own
  // buttons only.
  for (int device = 1; device < input->DeviceCount(); ++device) {
    InputController* pad = input->Device(device);
    if (!pad || pad->Type() == kControllerTypeKeyboard) continue;
    for (const PadKey& p : kPadKeys)
      if (pad->OwnMenuButtonPressed(p.button)) HandleKey(p.key, 0);
  }
}

void VirtualKeyboard::HandleKey(int virtualKey, char16_t unit) {
  switch (virtualKey) {
    case kKeyBackspace:
      Delete();
      return;
    case kKeyTab:
    case kKeyShift:
    case kKeyControl:
    case kKeyDeleteKey:
      // Listed so that they do not reach the default case, where a Tab carrying unit 9 would be
      // typed into the text.
      return;
    case kKeyEnter:
      PressSelected();
      return;
    case kKeyEscape:
      PlayGuiMenuSound(kGuiSoundBack);
      Raise("onBack");
      return;
    case kKeyLeft:
      PlayGuiMenuSound(kGuiSoundMove);
      grid_.MoveLeft(&row_, &column_);
      return;
    case kKeyUp:
      PlayGuiMenuSound(kGuiSoundMove);
      grid_.MoveUp(&row_, &column_);
      return;
    case kKeyRight:
      PlayGuiMenuSound(kGuiSoundMove);
      grid_.MoveRight(&row_, &column_);
      return;
    case kKeyDown:
      PlayGuiMenuSound(kGuiSoundMove);
      grid_.MoveDown(&row_, &column_);
      return;
    default:
      // A typed character is never taken for a special key's code.
      if (unit != 0) {
        // The flag is cleared after the call because TypeCharacter reads it to decide whether the
        // old text is replaced.
        TypeCharacter(std::u16string(1, unit));
        untouched_ = false;
      }
      return;
  }
}

void VirtualKeyboard::PressSelected() {
  const KeyCell& cell = grid_.At(row_, column_);
  // A disabled key still can be selected; pressing it gives the error sound and changes nothing.
  if (IsKeyDisabled(cell.code)) {
    PlayGuiMenuSound(kGuiSoundError);
    return;
  }
  PlayGuiMenuSound(kGuiSoundSelect);
  const std::u16string label = cell.label;   // a rebuild replaces the cell
  Press(cell.code, label, true);
}

void VirtualKeyboard::Press(int32_t code, const std::u16string& label, bool followCase) {
  // Cases that break end the untouched state, cases that return keep it. With an untouched "Bob",
  // the case key followed by s gives "Bobs", while the accents key followed by s gives just "s".
  switch (code) {
    case kKeyNone:
      return;
    case kKeySymbols:
      Rebuild(kLayoutSymbols);
      break;
    case kKeyAlphabet:
      Rebuild(kLayoutLetters);
      return;
    case kKeyAccents:
      Rebuild(kLayoutAccents);
      return;
    case kKeyDelete:
      Delete();
      break;
    case kKeySpace:
      if (untouched_) text_.clear(), cursor_ = 0;
      Insert(u" ");
      break;
    case kKeyDone:
      if (!text_.empty()) {
        // The text is handed over before onAction is raised, so the script's handler finds it in
        // the manager. With an empty text neither happens.
        if (WindowManager* manager = WindowManager::Current()) manager->SetTextInput(text_);
        Raise("onAction");
      }
      break;
    case kKeyCase:
      lowerCase_ = !lowerCase_;
      // Only the case key's own label is changed, to name the case the next press brings. Letter
      // cells keep their labels and are lowered when drawn or typed, so no rebuild is needed.
      for (auto& row : grid_.cells)
        for (KeyCell& cell : row)
          if (cell.code == kKeyCase) cell.label = lowerCase_ ? u"ABC" : u"abc";
      break;
    default:
      // Uses the same test as DrawKeys, so the character typed matches the one shown on the key.
      TypeCharacter(followCase && lowerCase_ && FollowsCase(code) ? Lower(label) : label);
      break;
  }
  untouched_ = false;
}

void VirtualKeyboard::TypeCharacter(const std::u16string& label) {
  if (untouched_) text_.clear(), cursor_ = 0;
  Insert(label);
  // A length of one means the text may just have stopped being empty, which Build takes into
  // account; longer texts need no new grid here.
  if (text_.size() == 1 && (mode_ == kKeyboardEmail || mode_ == kKeyboardNickname)) RebuildForText();
}

void VirtualKeyboard::Insert(const std::u16string& units) {
  if (cursor_ >= maxSize_ || units.empty()) return;
  // Keeps the position within the text, since std::u16string::insert throws when it lies past the
  // end.
  cursor_ = std::clamp(cursor_, 0, int(text_.size()));
  text_.insert(size_t(cursor_), units);
  cursor_ += int(units.size());
}

void VirtualKeyboard::Delete() {
  // Deleting from an untouched "Bob" empties it; once touched, the same key leaves "Bo".
  if (untouched_) {
    text_.clear();
    cursor_ = 0;
    untouched_ = false;
  } else if (cursor_ > 0 && cursor_ <= int(text_.size())) {
    text_.erase(size_t(cursor_ - 1), 1);
    --cursor_;
  }
  // The counterpart of the rebuild in TypeCharacter: a nickname needs it only when the last
  // character goes, email and password modes do it after every delete.
  if (mode_ == kKeyboardEmail || mode_ == kKeyboardPassword || (mode_ == kKeyboardNickname && text_.empty()))
    RebuildForText();
}

void VirtualKeyboard::RebuildForText() {
  // Keeps the page the user is on, and leaves the accents page as it is.
  if (grid_.kind == kLayoutLetters || grid_.kind == kLayoutSymbols) Rebuild(grid_.kind);
}

void VirtualKeyboard::Rebuild(int layoutKind) {
  grid_.Build(layoutKind, mode_, text_.empty(), lowerCase_, labels_);
  // The selected row and column stay; on a column a wider key now covers,
  // that key is selected.
  grid_.SnapToKey(row_, &column_);
}

void VirtualKeyboard::Raise(const char* name) { PostScriptEvent(this, name); }

void VirtualKeyboard::DrawText(Font* font, float x, float y, const std::u16string& text, uint32_t color) const {
  if (!font || text.empty()) return;
  const GuiDrawState& drawing = GuiDrawing();
  TextStyle style;
  // Position and glyph scale both take the drawing scale, so callers work in virtual screen units:
  // with scaleX 2, x 85 lands at 170. Widths from MeasureAtScale leave that scale out and can be
  // added to such coordinates directly.
  TextStyle::Save(font, &style, 0, fontScale_ * drawing.scaleX, fontScale_ * drawing.scaleY, color);
  font->DrawText(x * drawing.scaleX, y * drawing.scaleY, 0, 0, text.c_str());
  TextStyle::Restore(&style);
}

void VirtualKeyboard::DrawKeys(float now, uint32_t textColor, uint32_t disabledColor) const {
  // Relies on Draw having checked font_ and its font.
  Font* font = font_->GetFont();
  // cos(4t - pi/2) is sin(4t), so the alpha swings around 0.8 * 255 = 204, between 153 and 255,
  // with a period of about 1.57 in the manager's time.
  const uint32_t pulse =
      uint32_t(std::clamp(std::lround((std::cos(now * 4 - 1.5707964f) * 0.2f + 0.8f) * 255.0f), 0L, 255L));
  for (int r = 0; r < kKeyRows; ++r) {
    const float y = kRowsY + kRowStep * float(r);
    float x = kRowsX + kRowIndent * float(r);
    DrawPair(rowImages_, x - kRowImageX, y - kRowImageY);
    for (int c = 0; c < kKeyColumns;) {
      const KeyCell& cell = grid_.At(r, c);
      // At least one, because a span of zero would keep the loop on the same column forever.
      const int span = std::max(cell.span, 1);
      const float advance = kColumnStep * float(span);
      if (cell.code == kKeyNone) {
        // x and c must move together, so an empty cell still takes up its place in the row.
        x += advance;
        c += span;
        continue;
      }
      // The disabled bit is masked off so that a disabled key keeps its usual image and letter
      // case; the colour below still tests the full code.
      const int32_t code = cell.code & ~kKeyDisabled;
      const bool big = IsSpecialKey(code) || (code == u'@' && grid_.kind == kLayoutLetters);
      GuiResource* image = big ? bigKey_ : smallKey_;
      // A key spanning two columns also covers the gap between them: 2 * 32 + 5 = 69 wide.
      const GuiRect box{x, y, kKeyWidth * float(span) + kKeyGap * float(span - 1), GetResourceHeight(image)};
      // Compares with a key's first column only, so column_ has to rest there for a wide key to
      // light up; the snap in Rebuild serves this.
      const bool selected = r == row_ && c == column_;
      const uint32_t white = selected ? 0xFFFFFFFFu : 0x7FFFFFFFu;
      DrawResourcePart(box, image, kFrame0, &white);
      if (selected) {
        const uint32_t glow = WithAlpha(0xFFFFFFu, pulse);
        DrawResourcePart(box, image, kFrame3, &glow);
      }
      const std::u16string label = lowerCase_ && FollowsCase(code) ? Lower(cell.label) : cell.label;
      float width = 0, height = 0;
      width = MeasureAtScale(font, label, fontScale_, fontScale_, &height);
      DrawText(font, x + (box.width - width) / 2, y + (kLabelHeight - height) / 2, label,
               IsKeyDisabled(cell.code) ? disabledColor : textColor);
      x += advance;
      c += span;
    }
  }
}

void VirtualKeyboard::Draw(int layer) {
  WindowManager* manager = WindowManager::Current();
  // If the page cannot be drawn, the base window still gets its call, as it does at the end of a
  // full draw.
  if (!BeginDraw(layer) || !font_ || !font_->GetFont() || !manager) {
    Window::Draw(layer);
    return;
  }
  const float now = manager->GetTime();
  // A global alpha of 0.5 gives 127.5, rounded to 128; the clamp keeps out-of-range values from
  // spilling into the colour bits.
  const uint32_t alpha = uint32_t(std::clamp(std::lround(manager->GlobalAlpha() * 255.0f), 0L, 255L));
  const uint32_t textColor = WithAlpha(OverlayColour(kTextPaletteEntry, 0xFFFFFFFFu), alpha);
  const uint32_t disabledColor = WithAlpha(OverlayColour(kDisabledPaletteEntry, 0xFF808080u), alpha);

  DrawPair(titleImages_, 0, kTitleY);
  DrawPair(inputImages_, 0, kInputY);
  // Without a title font the title, input text and cursor are left out, but the keys are still
  // drawn with font_.
  Font* titleFont = titleFont_ ? titleFont_->GetFont() : nullptr;
  if (titleFont) {
    DrawText(titleFont, kTitleTextX, kTitleY, title_, textColor);
    const std::u16string shown = ShownText();
    DrawText(titleFont, kTextX, kTextY, shown, textColor);
    // The shade marks a text that the next typed character will replace as a whole.
    if (untouched_ && !shown.empty()) {
      float height = 0;
      const float width = MeasureAtScale(titleFont, shown, fontScale_, fontScale_, &height);
      FillRect({kTextX, kTextY + 2, width + 3, height - 6}, kUntouchedShade);
    }
  }
  DrawKeys(now, textColor, disabledColor);
  // The cursor blinks over two units of time: at 4.3 the remainder is 0.3 and it shows, at 5.3 it
  // is 1.3 and it does not.
  if (titleFont && std::fmod(now, 2.0f) < 1.0f) {
    const std::u16string shown = ShownText();
    // Measures the shown text rather than text_, so in password mode the cursor follows the stars.
    const float upTo = MeasureAtScale(titleFont, std::u16string_view(shown).substr(0, size_t(std::clamp(cursor_, 0, int(shown.size())))),
                                      fontScale_, fontScale_);
    // The cursor is an underline as wide as a capital A, whatever character comes next.
    const float letter = MeasureAtScale(titleFont, u"A", fontScale_, fontScale_);
    const float lineHeight = float(titleFont->Data().lineHeight) * fontScale_ * GlobalFontScale();
    FillRect({kTextX + upTo, kCursorBase + lineHeight, letter, 1}, WithAlpha(0xFFFFFFu, alpha));
  }
  Window::Draw(layer);
}

namespace {

// Gives null for the object of a removed keyboard, which is why the methods below test it before
// each call.
VirtualKeyboard* Self(lua_State* L) {
  return static_cast<VirtualKeyboard*>(
      ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<VirtualKeyboard>()));
}

int ProcessKeyQueue(lua_State* L) {
  if (VirtualKeyboard* k = Self(L)) k->ProcessKeyQueue();
  return 0;
}

// keyboard:SetText(text): the text the keyboard starts over from.
int SetTextMethod(lua_State* L) {
  if (VirtualKeyboard* k = Self(L)) k->SetText(ReadScriptWString(L, 2));
  return 0;
}

// The table is handed out as a bare pointer with no count, so the end marker must stay last.
ScriptRegistration g_virtualKeyboardMethods[] = {
    {"ProcessKeyQueue", ProcessKeyQueue, 0}, {"SetText", SetTextMethod, 0}, kScriptListEnd};

}  // namespace

ScriptRegistration* VirtualKeyboardMethods() { return g_virtualKeyboardMethods; }

void RegisterVirtualKeyboardModes(lua_State* L) {
  static const std::pair<const char*, int> kModes[] = {
      {"VKMODE_NORMAL", kKeyboardNormal},
      {"VKMODE_XBOX_GAMERTAG", kKeyboardGamertag},
      {"VKMODE_GAMESPY_EMAIL", kKeyboardEmail},
      {"VKMODE_GAMESPY_NICKNAME", kKeyboardNickname},
      {"VKMODE_GAMESPY_PASSWORD", kKeyboardPassword},
      {"VKMODE_CHEATCODES", kKeyboardCheatCodes},
  };
  for (const auto& [name, value] : kModes) {
    lua_pushnumber(L, lua_Number(value));
    // Pops the number just pushed, leaving the Lua stack as it was after each round.
    lua_setglobal(L, name);
  }
}

}  // namespace vv
