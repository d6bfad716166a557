/*
 * Draws a window's title in a borrowed font and can rewrite that title with line breaks. Measuring
 * and drawing both set the shared font's style and restore it afterwards, so other users of the
 * font see no change. Wrapping measures at the window's own scale, without the screen scale, to
 * match the units of the window width. The script functions at the end forward to the same
 * methods.
 */
#include "ui/StaticText.h"

#include "render/Font.h"
#include "script/ScriptValue.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/GuiText.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"
#include "ui/WmScript.h"

namespace vv {

namespace {

constexpr float kBorderInset = 10.0f;

bool IsBreak(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

}  // namespace

// A string is looked up by name in the current manager, giving null when there is none; other
// values are read as a resource object.
GuiResource* ScriptFontProperty(lua_State* L, int index) {
  WindowManager* manager = WindowManager::Current();
  if (lua_type(L, index) == LUA_TSTRING) return manager ? manager->FindResource(lua_tostring(L, index)) : nullptr;
  return ScriptResource(L, index);
}

void StaticText::AttachResource(GuiResource* resource) {
  if (resource && resource->Kind() == kResourceFont) font_ = resource;
}

void StaticText::DetachResource(GuiResource* resource) {
  if (font_ == resource) font_ = nullptr;
}

bool StaticText::SetScriptProperty(lua_State* L, const char* key, int value) {
  if (key && std::string_view(key) == "Font") {
    // A name that finds nothing keeps the previous font, and the property still counts as handled.
    if (GuiResource* font = ScriptFontProperty(L, value)) AttachResource(font);
    return true;
  }
  if (key && std::string_view(key) == "Align") {
    alignment_ = ScriptValue(L, value).ToInt();
    return true;
  }
  return Window::SetScriptProperty(L, key, value);
}

void StaticText::Draw(int layer) {
  Font* font = font_ ? font_->GetFont() : nullptr;
  if (BeginDraw(layer) && font) {
    const GuiDrawState& drawing = GuiDrawing();
    const GuiPoint a = GetAbsolutePosition();
    TextStyle style;
    // Position, font scale and line adjust all take the screen scale here, so the text grows with
    // its window.
    TextStyle::Save(font, &style, alignment_, fontScale_ * drawing.scaleX, fontScale_ * drawing.scaleY,
                    ApplyGlobalAlpha(color_));
    // The text line adjust spaces the lines further apart.
    DrawTextWithEscapes(font, a.x * drawing.scaleX, a.y * drawing.scaleY, title_, nullptr,
                        textLineAdjust_ * drawing.scaleY);
    TextStyle::Restore(&style);
  }
  Window::Draw(layer);
}

float StaticText::Measure(Font* font, const std::u16string& text) const {
  TextStyle style;
  TextStyle::Save(font, &style, 0, fontScale_, fontScale_, font->color);
  float width = 0, height = 0;
  font->MeasureText(text.c_str(), &width, &height, false, true);
  TextStyle::Restore(&style);
  return width;
}

float StaticText::GetTitleWidth() const {
  Font* font = font_ ? font_->GetFont() : nullptr;
  return font ? Measure(font, title_) : 0.0f;
}

// Copies the title to `out` and turns the last break character into a newline once a line proves
// too wide. With characters 10 wide and a width of 60, "aaa bbb ccc" breaks after "aaa" when the
// second space is reached (70 > 60), and the check after the loop breaks after "bbb".
void StaticText::WordWrap() {
  Font* font = font_ ? font_->GetFont() : nullptr;
  if (!font) return;
  float available = GetWidth() - (HasStyleFlag(kStyleShowBorders) ? 2 * kBorderInset : 0.0f);
  constexpr size_t kNone = std::u16string::npos;
  std::u16string out;
  out.reserve(title_.size() * 2);
  // `candidate` is the index in `out` of the latest break character and `lineStart` that of the
  // current line's first character. Both index `out`, not the title, since inserted newlines make
  // the two differ in length.
  size_t candidate = kNone, lineStart = 0;
  // The text's first position is never a break.
  auto usable = [&] { return candidate != kNone && candidate != 0; };
  auto breakAtCandidate = [&] {
    out[candidate] = u'\n';
    lineStart = candidate + 1;
    available -= textLineAdjust_;
  };
  for (size_t i = 0; i < title_.size(); ++i) {
    const char16_t c = title_[i];
    if (IsBreak(c)) {
      // Tested before the character is added, so the line is measured without its trailing space.
      if (Measure(font, out.substr(lineStart)) > available && usable()) breakAtCandidate();
      out += c;
      candidate = out.size() - 1;
      if (c == u'\n') lineStart = out.size();
      continue;
    }
    if (i != 0) {
      const size_t wordStart = candidate == kNone ? 0 : candidate + 1;
      // A single word too wide for a line is split: at width 30, "aaaaa" becomes "aaa" and "aa". A
      // usable break before the word is turned into a newline too, so the word starts on its own
      // line.
      if (Measure(font, out.substr(wordStart) + c) > available) {
        if (usable()) out[candidate] = u'\n';
        out += u'\n';
        candidate = out.size() - 1;
        lineStart = out.size();
        available -= textLineAdjust_;
      }
    }
    out += c;
  }
  // The last word has no break after it to trigger the test in the loop.
  if (Measure(font, out.substr(lineStart)) > available && usable()) out[candidate] = u'\n';
  title_ = std::move(out);
}

namespace {

// Both callers test the result for null before use.
StaticText* Self(lua_State* L) {
  return static_cast<StaticText*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<StaticText>()));
}

int WordWrap(lua_State* L) {
  if (StaticText* text = Self(L)) text->WordWrap();
  return 0;
}

int GetTitleWidth(lua_State* L) {
  StaticText* text = Self(L);
  // Returns no value to the script, whereas a live text without a font returns 0.
  if (!text) return 0;
  lua_pushnumber(L, text->GetTitleWidth());
  return 1;
}

// kScriptListEnd ends the list, so new methods go before it.
ScriptRegistration g_staticTextMethods[] = {{"WordWrap", WordWrap, 0}, {"GetTitleWidth", GetTitleWidth, 0},
                                            kScriptListEnd};

}  // namespace

ScriptRegistration* StaticTextMethods() { return g_staticTextMethods; }

}  // namespace vv
