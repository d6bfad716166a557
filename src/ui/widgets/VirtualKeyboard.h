#pragma once

// The on-screen keyboard: a full-screen text entry page with a title bar,
// an input line showing the text typed so far, and four rows of keys with
// one selected. It takes its text from the window manager's text input and
// gives it back there when DONE is pressed (onAction); Escape raises onBack.
// Its script drains the key queue every frame (ProcessKeyQueue): arrows
// move the selection, Enter presses the selected key, typed characters go
// in directly; the game controllers' menu buttons do the same.

#include <string>

#include "ui/Window.h"
#include "ui/widgets/KeyboardLayouts.h"

namespace vv {

class Font;
class GuiResource;

class VirtualKeyboard : public Window {
 public:
  static constexpr int kDefaultMaxSize = 51;
  static constexpr const char* kSmallKeyImage = "keyboard_button_small";
  static constexpr const char* kBigKeyImage = "keyboard_button_big";

  VirtualKeyboard();
  // Puts the key-repeat flag back and turns text entry off.
  ~VirtualKeyboard() override;

  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  void Draw(int layer) override;
  bool OnInput(int, int, int) override { return true; }
  bool OnInputReleased(int, int, int) override { return true; }
  void OnCreate() override;
  bool SetScriptProperty(lua_State* L, const char* key, int valueIndex) override;

  void ProcessKeyQueue();
  // One key by its virtual-key code, with the UTF-16 unit it typed (0:
  // none), as the key queue brings it.
  void HandleKey(int virtualKey, char16_t unit);
  // Presses a key as Enter presses the selected one.
  void PressSelected();

  const KeyGrid& Grid() const { return grid_; }
  int SelectedRow() const { return row_; }
  int SelectedColumn() const { return column_; }
  // Selects a cell of the grid (clamped to it).
  void SetSelection(int row, int column);
  const std::u16string& Text() const { return text_; }
  // Starts over from a text, untouched (a page that asks several names in
  // turn on one keyboard).
  void SetText(std::u16string text);
  bool Untouched() const { return untouched_; }
  bool LowerCase() const { return lowerCase_; }
  int MaxSize() const { return maxSize_; }
  void SetMaxSize(int size) { maxSize_ = size; }
  int Mode() const { return mode_; }
  // A new mode adapts the keys at once once the keyboard is made.
  void SetMode(int mode);
  // The text the input line shows (stars for a password).
  std::u16string ShownText() const;

 private:
  void Press(int32_t code, const std::u16string& label, bool followCase);
  // A character key's label goes in at the cursor.
  void TypeCharacter(const std::u16string& label);
  void Delete();
  void Insert(const std::u16string& units);
  void Rebuild(int layoutKind);
  void RebuildForText();
  void Raise(const char* name);
  void DrawText(Font* font, float x, float y, const std::u16string& text, uint32_t color) const;
  void DrawKeys(float now, uint32_t textColor, uint32_t disabledColor) const;

  KeyGrid grid_;
  KeyLabels labels_;
  int row_ = 3, column_ = 10;
  std::u16string text_;
  int cursor_ = 0;
  bool untouched_ = true;
  bool lowerCase_ = false;
  int maxSize_ = kDefaultMaxSize;
  int mode_ = kKeyboardNormal;
  GuiResource* font_ = nullptr;
  GuiResource* titleFont_ = nullptr;
  GuiResource* smallKey_ = nullptr;
  GuiResource* bigKey_ = nullptr;
  GuiResource* titleImages_[2] = {};
  GuiResource* inputImages_[2] = {};
  GuiResource* rowImages_[2] = {};
  bool created_ = false;
};

ScriptRegistration* VirtualKeyboardMethods();

// The globals VKMODE_NORMAL ... VKMODE_CHEATCODES.
void RegisterVirtualKeyboardModes(lua_State* L);

}  // namespace vv
