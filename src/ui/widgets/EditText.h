#pragma once

// A one-line text entry field for the keyboard. While it has the focus it
// turns the input manager's text entry on, and its script drains the typed
// characters and editing keys from the key queue (ProcessKeyQueue, once a
// frame). It keeps an edit text with a cursor and a selection, scrolls the
// text so that the cursor stays in view, and on Enter hands the text over
// as the entered text and raises onTextEntered.

#include <string>

#include "ui/Window.h"

namespace vv {

class Font;
class GuiResource;
struct InputEvent;

class EditText : public Window {
 public:
  static constexpr int kDefaultBufferSize = 20;
  static constexpr int kDefaultBlinkMs = 500;
  // The most characters SetTextBuffer takes from a script string.
  static constexpr size_t kMaxSetText = 1023;

  EditText();
  ~EditText() override;

  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  void Draw(int layer) override;
  // Every input is taken and nothing else happens, so controller keys never
  // move away from a focused field.
  bool OnInput(int, int, int) override { return true; }
  bool OnInputReleased(int, int, int) override { return true; }
  void SetFocusedFlag() override;
  void ClearFocusedFlag() override;
  bool SetScriptProperty(lua_State* L, const char* key, int valueIndex) override;

  // The script methods.
  void ResetTextBuffer();
  void SetTextBufferSize(int size);
  int GetTextBufferSize() const { return bufferSize_; }
  // The text becomes the entered and the edit text, all of it selected.
  void SetTextBuffer(const std::u16string& text);
  // The entered text (the edit text first, when there is one) as Latin-1
  // of at most the buffer size; '?' for what Latin-1 cannot hold.
  std::string GetTextBuffer();
  const std::u16string& EnteredText() const { return entered_; }
  void ProcessKeyQueue();

  // One record of the key queue, as ProcessKeyQueue takes it.
  void HandleKey(const InputEvent& event);

  const std::u16string& Text() const { return text_; }
  int Cursor() const { return cursor_; }
  bool SelectionActive() const { return selectionActive_; }
  int SelectionStart() const { return selectionStart_; }
  int SelectionEnd() const { return selectionEnd_; }
  int FirstVisible() const { return firstVisible_; }
  int VisibleCount() const { return visibleCount_; }
  bool HasFocus() const { return hasFocus_ != 0; }
  GuiResource* FontResource() const { return font_; }
  // Whether the cursor shows at that GUI clock reading.
  bool CursorShownAt(uint32_t milliseconds) const {
    return blinkMs_ > 0 && milliseconds % uint32_t(2 * blinkMs_) < uint32_t(blinkMs_);
  }

 private:
  void Type(char16_t c);
  void EditingKey(int virtualKey, bool shift);
  void DeleteSelection();
  void ShiftMoveTo(int position);
  void MoveTo(int position);
  void Escape();
  void Enter();
  void Relayout();
  float Measure(Font* font, size_t first, size_t count) const;
  void Raise(const char* event);

  GuiResource* font_ = nullptr;
  bool selectionActive_ = false;
  int selectionStart_ = 0, selectionEnd_ = 0;
  std::u16string text_;
  int cursor_ = 0;
  int bufferSize_ = kDefaultBufferSize;
  std::u16string entered_;
  int blinkMs_ = kDefaultBlinkMs;
  bool savedRepeat_ = false;
  int hasFocus_ = 0;
  int firstVisible_ = 0, visibleCount_ = 0;
};

ScriptRegistration* EditTextMethods();

}  // namespace vv
