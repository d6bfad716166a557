#pragma once

// A window's title as text in one font, aligned, and broken into lines that
// fit its width on request.

#include <string>

#include "ui/Window.h"

namespace vv {

class Font;
class GuiResource;

class StaticText : public Window {
 public:
  StaticText() : Window(kWindowStaticText) {}

  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  void Draw(int layer) override;
  bool SetScriptProperty(lua_State* L, const char* key, int valueIndex) override;

  // Rewrites the title with line breaks so that its lines fit the width;
  // nothing without a font.
  void WordWrap();
  // The title's width at the window's font scale; 0 without a font.
  float GetTitleWidth() const;

  GuiResource* FontResource() const { return font_; }
  int Alignment() const { return alignment_; }

 private:
  float Measure(Font* font, const std::u16string& text) const;

  GuiResource* font_ = nullptr;
  int alignment_ = 0;
};

ScriptRegistration* StaticTextMethods();

// The font named or given (a manager's resource) by a script property value;
// null when it names none.
GuiResource* ScriptFontProperty(lua_State* L, int index);

}  // namespace vv
