/*
 * Edits one line of UTF-16 text from queued key records, keeping a cursor, a selection and the
 * range of characters that fits the width. ProcessKeyQueue passes each record to HandleKey, which
 * sends characters to Type and other keys to EditingKey; their edits end in Relayout, whose
 * visible range Draw reads later. The line being edited is text_, while entered_ is the copy
 * handed to scripts. The field needs the focus before it reads keys, and it changes the input
 * manager's text settings only between SetFocusedFlag and ClearFocusedFlag.
 */
#include "ui/widgets/EditText.h"

#include <algorithm>
#include <cmath>

#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "platform/VirtualKeys.h"
#include "render/Font.h"
#include "script/ScriptNumber.h"
#include "script/ScriptWideString.h"
#include "ui/GuiDraw.h"
#include "ui/GuiEvent.h"
#include "ui/GuiResource.h"
#include "ui/StaticText.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"
#include "ui/widgets/TextEntrySupport.h"
#include "ui/widgets/WidgetScriptEvents.h"

namespace vv {

namespace {

// The most characters a re-layout looks at.
constexpr size_t kLayoutLimit = 2048;
constexpr int kSelectionPaletteEntry = 33;
constexpr float kCursorWidth = 1.5f;

// Backspace, Tab, Enter and Escape have the same number as a character and as a virtual key, so
// Type and EditingKey share them. The others hold for virtual keys alone: as characters 35 is '#'
// and 46 is '.', which Type inserts.
enum : int {
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyEscape = 27,
  kKeyEnd = 35,
  kKeyHome = 36,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyDelete = 46,
};

bool ShiftHeld() { return (KeyboardController::KeyState(platform::kVkShift) & KeyboardController::kKeyDown) != 0; }

}  // namespace

EditText::EditText() : Window(kWindowEditText) {
  SetStyleFlags(kStyleFocusOnClick);
  SetHandlerMask(kHandleCommands | kHandlePointer | kHandleInput);
}

EditText::~EditText() {
  // The window's own destructor cannot reach this class's focus handling.
  if (hasFocus_) ClearFocusedFlag();
}

void EditText::AttachResource(GuiResource* resource) {
  if (resource && resource->Kind() == kResourceFont) font_ = resource;
}

void EditText::DetachResource(GuiResource* resource) {
  if (font_ == resource) font_ = nullptr;
}

// "Font" counts as handled even when no font comes of it, so the window never sees that key.
bool EditText::SetScriptProperty(lua_State* L, const char* key, int value) {
  if (key && std::string_view(key) == "Font") {
    if (GuiResource* font = ScriptFontProperty(L, value)) AttachResource(font);
    return true;
  }
  return Window::SetScriptProperty(L, key, value);
}

// The state bit is set on each call, but the repeat setting is saved only when the focus is new. A
// second save would record the field's own true as the value to put back.
void EditText::SetFocusedFlag() {
  state_ |= kWindowFocused;
  if (hasFocus_) return;
  if (InputManager* input = InputManager::Instance()) {
    input->SetTextEntry(true);
    savedRepeat_ = input->RepeatsText();
    input->SetRepeatsText(true);
    // Keys queued before the field took the focus (menus keep text entry
    // on, and the key that opened the page is among them) are not typed.
    input->ClearEvents();
  }
  hasFocus_ = 1;
}

void EditText::ClearFocusedFlag() {
  state_ &= ~kWindowFocused;
  // Only what SetFocusedFlag saved is put back.
  if (!hasFocus_) return;
  if (InputManager* input = InputManager::Instance()) {
    input->SetRepeatsText(savedRepeat_);
    input->SetTextEntry(false);
  }
  hasFocus_ = 0;
}

void EditText::ResetTextBuffer() {
  text_.clear();
  cursor_ = 0;
  entered_.clear();
  selectionActive_ = false;
}

// A new size drops the entered text and leaves the edit text alone, even when that is longer. Type
// then refuses characters until the text is shorter than the size.
void EditText::SetTextBufferSize(int size) {
  if (size == bufferSize_) return;
  entered_.clear();
  bufferSize_ = size;
}

void EditText::SetTextBuffer(const std::u16string& text) {
  entered_ = text.substr(0, kMaxSetText);
  text_ = entered_;
  cursor_ = int(text_.size());
  selectionActive_ = true;
  selectionStart_ = 0;
  selectionEnd_ = cursor_;
  // A selection is active only while its edges differ, so an empty text selects nothing.
  if (selectionStart_ == selectionEnd_) selectionActive_ = false;
}

// With 25 characters and a size of 20 the first 20 come back. An empty edit text leaves entered_
// as it is, which is how the line is still readable after Enter has cleared text_.
std::string EditText::GetTextBuffer() {
  if (!text_.empty()) entered_ = text_;
  // A negative size is raised to 0 first, as it would turn into a huge size_t.
  const size_t n = std::min(entered_.size(), size_t(std::max(bufferSize_, 0)));
  std::string narrow(n, '\0');
  for (size_t i = 0; i < n; ++i) narrow[i] = entered_[i] <= 0xFF ? char(entered_[i]) : '?';
  return narrow;
}

// Without the focus the queue is left unread.
void EditText::ProcessKeyQueue() {
  if (!IsFocused()) return;
  InputManager* input = InputManager::Instance();
  if (!input) return;
  InputEvent event;
  while (input->PopEvent(&event)) HandleKey(event);
}

// A nonzero character decides the route, and the virtual key is then ignored. One record gives one
// UTF-16 unit, from the low 16 bits.
void EditText::HandleKey(const InputEvent& event) {
  if (event.character != 0) Type(char16_t(event.character & 0xFFFF));
  else EditingKey(event.virtualKey, ShiftHeld());
}

void EditText::Type(char16_t c) {
  switch (c) {
    case kKeyBackspace:
    case kKeyEnter:
      EditingKey(c, ShiftHeld());
      return;
    case kKeyTab:
      return;
    case kKeyEscape:
      Escape();
      return;
    default:
      break;
  }
  // The limit counts UTF-16 units: at a size of 20 the twentieth goes in and the twenty-first is
  // dropped.
  if (int(text_.size()) >= bufferSize_) return;
  if (selectionActive_) DeleteSelection();
  text_.insert(size_t(cursor_), 1, c);
  ++cursor_;
  Relayout();
}

// The clamps keep the start within the text, where erase would otherwise throw, and the end no
// lower than the start, so the count is never negative.
void EditText::DeleteSelection() {
  const int start = std::clamp(selectionStart_, 0, int(text_.size()));
  const int end = std::clamp(selectionEnd_, start, int(text_.size()));
  text_.erase(size_t(start), size_t(end - start));
  cursor_ = start;
  selectionActive_ = false;
}

// Callers may pass a position one step outside the text, such as cursor_ - 1 at 0; the clamp turns
// that into no move.
void EditText::MoveTo(int position) {
  selectionActive_ = false;
  cursor_ = std::clamp(position, 0, int(text_.size()));
}

// While a selection is active the cursor sits on one of its edges, and the other edge stays put.
// From cursor 5, two steps left select 4 to 5, then 3 to 5. Shift+End in a text of 10 then moves
// the start to 10, and the swap gives 5 to 10.
void EditText::ShiftMoveTo(int position) {
  position = std::clamp(position, 0, int(text_.size()));
  if (!selectionActive_) {
    selectionStart_ = std::min(cursor_, position);
    selectionEnd_ = std::max(cursor_, position);
  } else {
    // The edge on the cursor's side follows it.
    if (cursor_ == selectionStart_) selectionStart_ = position;
    else selectionEnd_ = position;
    if (selectionStart_ > selectionEnd_) std::swap(selectionStart_, selectionEnd_);
  }
  selectionActive_ = selectionStart_ != selectionEnd_;
  cursor_ = position;
}

void EditText::EditingKey(int key, bool shift) {
  const int length = int(text_.size());
  switch (key) {
    case kKeyBackspace:
      if (selectionActive_) {
        DeleteSelection();
      } else if (cursor_ > 0) {
        text_.erase(size_t(cursor_ - 1), 1);
        --cursor_;
      }
      break;
    case kKeyEnter:
      Enter();
      break;
    case kKeyEnd:
      shift ? ShiftMoveTo(length) : MoveTo(length);
      break;
    case kKeyHome:
      shift ? ShiftMoveTo(0) : MoveTo(0);
      break;
    case kKeyLeft:
      shift ? ShiftMoveTo(cursor_ - 1) : MoveTo(cursor_ - 1);
      break;
    case kKeyRight:
      shift ? ShiftMoveTo(cursor_ + 1) : MoveTo(cursor_ + 1);
      break;
    // Up and Down mean nothing in a single line, so they go to the script; the text is unchanged
    // and needs no new layout.
    case kKeyUp:
      Raise("onUpPressed");
      return;
    case kKeyDown:
      Raise("onDownPressed");
      return;
    case kKeyDelete:
      if (selectionActive_) DeleteSelection();
      else if (cursor_ < length) text_.erase(size_t(cursor_), 1);
      break;
    default:
      return;
  }
  Relayout();
}

// Escape discards the entered text too, so a script reading the buffer afterwards gets nothing.
// The visible range is zeroed by hand because this path skips Relayout when it comes from Type.
void EditText::Escape() {
  text_.clear();
  entered_.clear();
  cursor_ = firstVisible_ = visibleCount_ = 0;
  selectionActive_ = false;
  Raise("onEsc");
  Raise("onHideScrollLeftArrow");
  Raise("onHideScrollRightArrow");
}

// An empty line is no entry: the earlier entered text stays and no event is raised. Otherwise the
// copy is made before the clear, and GetTextBuffer returns it for as long as text_ stays empty.
void EditText::Enter() {
  if (text_.empty()) return;
  entered_ = text_;
  text_.clear();
  selectionActive_ = false;
  cursor_ = firstVisible_ = visibleCount_ = 0;
  Raise("onTextEntered");
  Raise("onHideScrollLeftArrow");
  Raise("onHideScrollRightArrow");
}

// Measures at the font scale alone, to compare with the window's own width; Draw measures at the
// drawing scale instead. `first` must not lie past the end of the text, or substr throws.
float EditText::Measure(Font* font, size_t first, size_t count) const {
  return MeasureAtScale(font, std::u16string_view(text_).substr(first, count), fontScale_, fontScale_);
}

// Scrolls no more than the cursor needs, then fills the width from the first visible character.
// Say ten equal characters fit, the text has 15 and the cursor jumps from 0 to 15: ten characters
// fit before the cursor, so the range starts at 5 and shows 10, with the left arrow on and the
// right one off.
void EditText::Relayout() {
  Font* font = font_ ? font_->GetFont() : nullptr;
  const int n = int(std::min(text_.size(), kLayoutLimit));
  const float available = std::round(GetWidth());
  cursor_ = std::clamp(cursor_, 0, int(text_.size()));
  firstVisible_ = std::clamp(firstVisible_, 0, n);
  const int cursor = std::min(cursor_, n);
  // The largest k in [0, most] whose width at k fits: widths grow with k.
  auto largestFitting = [&](int most, auto width) {
    // A binary search whose middle rounds up. With low 3 and high 4, rounding down would give 3
    // again and never end. Zero is returned without being measured, so a width too small for one
    // character gives 0.
    int low = 0, high = most;
    while (low < high) {
      const int mid = (low + high + 1) / 2;
      if (width(mid) <= available) low = mid;
      else high = mid - 1;
    }
    return low;
  };
  if (font) {
    if (cursor < firstVisible_) firstVisible_ = cursor;
    if (cursor > firstVisible_ + visibleCount_) {
      const int k = largestFitting(cursor, [&](int k) { return Measure(font, size_t(cursor - k), size_t(k)); });
      firstVisible_ = cursor - k;
    }
    visibleCount_ = largestFitting(n - firstVisible_, [&](int k) { return Measure(font, size_t(firstVisible_), size_t(k)); });
  } else {
    // Nothing can be measured without a font, so all the text from the first visible character
    // counts as shown.
    firstVisible_ = std::min(firstVisible_, cursor);
    visibleCount_ = n - firstVisible_;
  }
  Raise(firstVisible_ > 0 ? "onShowScrollLeftArrow" : "onHideScrollLeftArrow");
  Raise(firstVisible_ + visibleCount_ < n ? "onShowScrollRightArrow" : "onHideScrollRightArrow");
}

void EditText::Raise(const char* name) { PostScriptEvent(this, name); }

// FillRect takes virtual units while the font draws in scaled ones, which is why only the text
// position is multiplied by the drawing scale.
void EditText::Draw(int layer) {
  Font* font = font_ ? font_->GetFont() : nullptr;
  WindowManager* manager = WindowManager::Current();
  if (!BeginDraw(layer)) {
    Window::Draw(layer);
    return;
  }
  const GuiDrawState& drawing = GuiDrawing();
  const GuiPoint a = GetAbsolutePosition();
  const float w = GetWidth(), h = GetHeight();
  FillRect({a.x, a.y + h - 2, w, 1}, color_);
  // Without a font there is no text to draw or measure.
  if (!font || !manager) {
    Window::Draw(layer);
    return;
  }

  TextStyle style;
  const float sx = fontScale_ * drawing.scaleX, sy = fontScale_ * drawing.scaleY;
  // The style saved here is put back at the end. Both early returns come before this line, so no
  // path leaves the font changed.
  TextStyle::Save(font, &style, 0, sx, sy, ApplyGlobalAlpha(color_));
  const int n = int(std::min(text_.size(), kLayoutLimit));
  // The text can change without a new layout, as in ResetTextBuffer, so the stored range is
  // clamped again before the text is cut by it.
  const int first = std::clamp(firstVisible_, 0, n);
  const int last = std::clamp(first + visibleCount_, first, n);
  const std::u16string_view view(text_);
  // A horizontal offset on the virtual screen: the width of the visible
  // text up to the position, measured at the drawing scale.
  auto offsetTo = [&](int position) {
    const int end = std::clamp(position, first, last);
    return MeasureAtScale(font, view.substr(size_t(first), size_t(end - first)), sx, sy) / drawing.scaleX;
  };
  const float bandTop = a.y + h / 2 - 5, bandHeight = h / 2 + 3;
  if (selectionActive_) {
    // Only the visible part is painted: a selection of 2 to 9 with 5 to 15 in view gives 5 to 9.
    // One wholly out of view leaves start at or past end.
    const int start = std::max(selectionStart_, first), end = std::min(selectionEnd_, last);
    if (start < end) {
      const float x0 = offsetTo(start), x1 = offsetTo(end);
      // The band is filled before the text is drawn, or it would cover the letters.
      FillRect({a.x + x0, bandTop, x1 - x0, bandHeight}, OverlayColour(kSelectionPaletteEntry, 0xFF3050A0u));
    }
  }
  // A view has no terminating zero, so the visible part is copied for DrawText.
  const std::u16string visible(view.substr(size_t(first), size_t(last - first)));
  font->DrawText(a.x * drawing.scaleX, a.y * drawing.scaleY, 0, 0, visible.c_str());
  // With the default 500 the cursor shows from 0 to 499 ms and hides from 500 to 999.
  if (CursorShownAt(manager->GetTimeMs()))
    FillRect({a.x + offsetTo(cursor_), bandTop, kCursorWidth, bandHeight}, color_);
  Window::Draw(layer);
  TextStyle::Restore(&style);
}

namespace {

// The result may be null, and each method then returns without a result.
EditText* Self(lua_State* L) {
  return static_cast<EditText*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<EditText>()));
}

int ResetTextBuffer(lua_State* L) {
  if (EditText* e = Self(L)) e->ResetTextBuffer();
  return 0;
}

int SetTextBufferSize(lua_State* L) {
  if (EditText* e = Self(L)) e->SetTextBufferSize(ScriptNumberToInt(L, 2));
  return 0;
}

int GetTextBufferSize(lua_State* L) {
  EditText* e = Self(L);
  if (!e) return 0;
  lua_pushnumber(L, e->GetTextBufferSize());
  return 1;
}

// A script string is widened byte by byte (Latin-1). Anything else does
// nothing: a userdata's pointer is not read, as a script could point it
// anywhere.
int SetTextBuffer(lua_State* L) {
  EditText* e = Self(L);
  if (!e || lua_type(L, 2) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* bytes = lua_tolstring(L, 2, &length);
  // Cut before widening, so a very long script string costs no large copy.
  length = std::min(length, EditText::kMaxSetText);
  std::u16string text(length, u'\0');
  // The cast to uint8_t stops a signed char from being sign-extended: byte 0xE9 becomes U+00E9,
  // not 0xFFE9.
  for (size_t i = 0; i < length; ++i) text[i] = char16_t(uint8_t(bytes[i]));
  e->SetTextBuffer(text);
  return 0;
}

int GetTextBuffer(lua_State* L) {
  EditText* e = Self(L);
  if (!e) return 0;
  const std::string text = e->GetTextBuffer();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Unlike GetTextBuffer, this neither takes over the edit text first nor cuts at the buffer size.
int GetTextBufferUnicode(lua_State* L) {
  EditText* e = Self(L);
  if (!e) return 0;
  PushScriptWString(L, e->EnteredText().data(), e->EnteredText().size());
  return 1;
}

int ProcessKeyQueue(lua_State* L) {
  if (EditText* e = Self(L)) e->ProcessKeyQueue();
  return 0;
}

ScriptRegistration g_editTextMethods[] = {
    {"ResetTextBuffer", ResetTextBuffer, 0},
    {"SetTextBufferSize", SetTextBufferSize, 0},
    {"GetTextBufferSize", GetTextBufferSize, 0},
    {"SetTextBuffer", SetTextBuffer, 0},
    {"GetTextBuffer", GetTextBuffer, 0},
    {"GetTextBufferUnicode", GetTextBufferUnicode, 0},
    {"ProcessKeyQueue", ProcessKeyQueue, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* EditTextMethods() { return g_editTextMethods; }

}  // namespace vv
