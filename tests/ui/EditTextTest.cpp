// The edit field: focus and the input manager's flags, typing within the
// buffer size, the editing keys with Shift selection, Enter and Escape,
// scrolling a wide text, the script methods and the drawing.

#include <algorithm>
#include <string>

#include "TextEntryTestSupport.h"
#include "ui/widgets/EditText.h"

namespace vv::test {
namespace {

const std::vector<std::string> kFieldEvents = {
    "onTextEntered",          "onEsc",
    "onUpPressed",            "onDownPressed",
    "onShowScrollLeftArrow",  "onHideScrollLeftArrow",
    "onShowScrollRightArrow", "onHideScrollRightArrow"};

class EditTextTest : public TextEntryTest {
 protected:
  void SetUp() override {
    TextEntryTest::SetUp();
    // Five characters of the test font fit the width.
    Run("e = EditText({Name = 'E', Font = 'TestFont', Size = {40, 20}, Position = {100, 50}})");
    lua_getglobal(L, "e");
    field = static_cast<EditText*>(CheckWindow(L, -1));
    lua_pop(L, 1);
    ASSERT_NE(field, nullptr);
    manager->GetRoot()->AddChild(field);
    manager->SetFocus(field);
  }
  std::string Unicode() {
    Push("e:GetTextBufferUnicode()");
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    std::string text(bytes, length);
    lua_pop(L, 1);
    return text;
  }
  std::string Narrow() {
    Push("e:GetTextBuffer()");
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
  }
  EditText* field = nullptr;
};

TEST_F(EditTextTest, FocusTurnsTextEntryOnWithRepeatAndDropsStaleRecords) {
  manager->SetFocus(nullptr);
  EXPECT_FALSE(input->IsTextEntry());
  // The menus keep text entry on; the key that opened the page is queued.
  input->SetTextEntry(true);
  input->SetRepeatsText(false);
  Type(u"x");
  Key(13);
  field->ProcessKeyQueue();   // not focused: nothing is taken
  EXPECT_EQ(input->EventCount(), 2);
  manager->SetFocus(field);
  EXPECT_TRUE(field->IsFocused());
  EXPECT_TRUE(input->IsTextEntry());
  EXPECT_TRUE(input->RepeatsText());
  EXPECT_EQ(input->EventCount(), 0);
  Type(u"ok");
  Run("e:ProcessKeyQueue()");
  EXPECT_EQ(field->Text(), u"ok");
  manager->SetFocus(nullptr);
  EXPECT_FALSE(input->IsTextEntry());
  EXPECT_FALSE(input->RepeatsText());   // put back
  // A second clear (hiding an unfocused field) does not restore stale values.
  input->SetRepeatsText(true);
  field->ClearFocusedFlag();
  EXPECT_TRUE(input->RepeatsText());
}

TEST_F(EditTextTest, TypingKeepsToTheBufferSizeAndReplacesASelection) {
  Run("e:SetTextBufferSize(5)");
  EXPECT_EQ(Number("e:GetTextBufferSize()"), 5);
  Type(u"abcdefg\t");
  field->ProcessKeyQueue();
  EXPECT_EQ(field->Text(), u"abcde");
  EXPECT_EQ(field->Cursor(), 5);
  // A full buffer takes nothing, not even over a selection.
  Run("e:SetTextBuffer('vwxyz')");
  Type(u"q");
  field->ProcessKeyQueue();
  EXPECT_EQ(field->Text(), u"vwxyz");
  // With room, the first character replaces the whole text it selected.
  Run("e:SetTextBuffer('hey')");
  EXPECT_TRUE(field->SelectionActive());
  Type(u"J");
  field->ProcessKeyQueue();
  EXPECT_EQ(field->Text(), u"J");
  // Typed in the middle.
  Key(36);
  Type(u"A");
  field->ProcessKeyQueue();
  EXPECT_EQ(field->Text(), u"AJ");
  EXPECT_EQ(field->Cursor(), 1);
}

TEST_F(EditTextTest, EnterHandsTheTextOverAndAnEmptyEnterRaisesNothing) {
  Listen("e", kFieldEvents);
  Type(u"abc\r");
  field->ProcessKeyQueue();
  EXPECT_EQ(field->Text(), u"");
  EXPECT_EQ(field->EnteredText(), u"abc");
  const std::string events = Events();
  EXPECT_NE(events.find("onTextEntered onHideScrollLeftArrow onHideScrollRightArrow"), std::string::npos) << events;
  Key(13);
  field->ProcessKeyQueue();
  EXPECT_EQ(Events().find("onTextEntered"), std::string::npos);
  EXPECT_EQ(Narrow(), "abc");
  EXPECT_EQ(Unicode(), std::string("a\0b\0c\0\0\0", 8));
  // Up and Down only tell the script.
  Key(38);
  Key(40);
  field->ProcessKeyQueue();
  EXPECT_EQ(Events(), "onUpPressed onDownPressed");
}

TEST_F(EditTextTest, EscapeEmptiesBothTexts) {
  Listen("e", kFieldEvents);
  Run("e:SetTextBuffer('abc')");
  Type(u"\x1b");
  field->ProcessKeyQueue();
  EXPECT_EQ(Events(), "onEsc onHideScrollLeftArrow onHideScrollRightArrow");
  EXPECT_EQ(Unicode(), std::string(2, '\0'));
  EXPECT_EQ(Narrow(), "");
  EXPECT_EQ(field->Cursor(), 0);
}

TEST_F(EditTextTest, EditingKeysMoveTheCursorAndShiftSelects) {
  // Keys: < left, > right, H home, E end, B backspace, D delete, ^ the next
  // key with Shift; letters are typed.
  struct Case {
    const char* keys;
    std::u16string text;
    int cursor;
    bool selection;
    int start, end;
  };
  const Case cases[] = {
      {"abcdef<<<^H^E", u"abcdef", 6, true, 3, 6},   // from the middle to the end
      {"abcdef<<^<^<", u"abcdef", 2, true, 2, 4},
      {"abcdef<<^<^<^>", u"abcdef", 3, true, 3, 4},  // the edge at the cursor shrinks
      {"abcdef<<^<^>", u"abcdef", 4, false, 0, 0},   // back to nothing
      {"abcdef^H>", u"abcdef", 1, false, 0, 0},      // a plain move ends it
      {"abcdefH^>^>B", u"cdef", 0, false, 0, 0},
      {"abcdefH^>^>D", u"cdef", 0, false, 0, 0},
      {"abcdef<<B", u"abcef", 3, false, 0, 0},
      {"abcdef<<D", u"abcdf", 4, false, 0, 0},
      {"abcdefEDB", u"abcde", 5, false, 0, 0},       // Delete at the end does nothing
      {"abcHB<", u"abc", 0, false, 0, 0},            // nothing before the start
      {"abc>>E", u"abc", 3, false, 0, 0},
      {"abc^E", u"abc", 3, false, 0, 0},             // Shift+End at the end selects nothing
  };
  for (const Case& c : cases) {
    field->ResetTextBuffer();
    field->HandleKey({0, 36, 0, 0});
    bool shift = false;
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '^') {
        Shift(shift = true);
        continue;
      }
      const int key = *k == '<' ? 37 : *k == '>' ? 39 : *k == 'H' ? 36 : *k == 'E' ? 35 : *k == 'B' ? 8 : *k == 'D' ? 46 : 0;
      if (key) Key(key);
      else Type(std::u16string(1, char16_t(*k)));
      field->ProcessKeyQueue();
      if (shift) Shift(shift = false);
      field->ProcessKeyQueue();
    }
    EXPECT_EQ(field->Text(), c.text) << c.keys;
    EXPECT_EQ(field->Cursor(), c.cursor) << c.keys;
    EXPECT_EQ(field->SelectionActive(), c.selection) << c.keys;
    if (c.selection) {
      EXPECT_EQ(field->SelectionStart(), c.start) << c.keys;
      EXPECT_EQ(field->SelectionEnd(), c.end) << c.keys;
    }
  }
}

TEST_F(EditTextTest, AWideTextScrollsToKeepTheCursorInView) {
  Listen("e", kFieldEvents);
  Type(u"abcdefgh");
  field->ProcessKeyQueue();
  EXPECT_EQ(field->FirstVisible(), 3);
  EXPECT_EQ(field->VisibleCount(), 5);
  std::string events = Events();
  EXPECT_EQ(events.substr(events.rfind("onShow")), "onShowScrollLeftArrow onHideScrollRightArrow") << events;
  Key(36);
  field->ProcessKeyQueue();
  EXPECT_EQ(field->FirstVisible(), 0);
  EXPECT_EQ(field->VisibleCount(), 5);
  EXPECT_EQ(Events(), "onHideScrollLeftArrow onShowScrollRightArrow");
  // Right to the sixth character brings one more into view.
  for (int i = 0; i < 6; ++i) Key(39);
  field->ProcessKeyQueue();
  EXPECT_EQ(field->FirstVisible(), 1);
  EXPECT_EQ(field->Cursor(), 6);
}

TEST_F(EditTextTest, ScriptTextsAreBoundedAndNarrowedToLatin1) {
  Run("e:SetTextBufferSize(2000) e:SetTextBuffer(string.rep('z', 1500))");
  EXPECT_EQ(field->Text().size(), EditText::kMaxSetText);
  Run("e:SetTextBuffer('\\233t\\233')");   // bytes are Latin-1 characters
  EXPECT_EQ(field->Text(), u"\u00E9t\u00E9");
  Run("e:SetTextBuffer(io) e:SetTextBuffer(7)");   // neither a string: nothing
  EXPECT_EQ(field->Text(), u"\u00E9t\u00E9");
  field->ResetTextBuffer();
  field->HandleKey({0x3A9, 0, 0, 0x3A9});
  field->HandleKey({'x', 0, 0, 'x'});
  EXPECT_EQ(Narrow(), "?x");
  // At most the buffer size; a new size empties the entered text.
  Run("e:SetTextBufferSize(1)");
  EXPECT_EQ(field->EnteredText(), u"");
  EXPECT_EQ(Narrow(), "?");
  Run("e:ResetTextBuffer()");
  EXPECT_EQ(Narrow(), "");
}

TEST_F(EditTextTest, ControllerInputStopsAtTheField) {
  ProbeWindow* after = Child(manager->GetRoot(), "After");
  after->SetHandlerMask(kHandleCommands | kHandleInput);
  after->takesInput = true;
  manager->PostEvent(manager->NewEvent(kGuiInputPressed, 0, kGuiButtonDown), nullptr, nullptr);
  manager->Update();
  EXPECT_TRUE(log.empty());
  field->Hide();   // a hidden field lets it pass
  manager->PostEvent(manager->NewEvent(kGuiInputPressed, 0, kGuiButtonDown), nullptr, nullptr);
  manager->Update();
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(EditTextTest, TheCursorBlinksOnTheGuiClock) {
  EXPECT_TRUE(field->CursorShownAt(0));
  EXPECT_TRUE(field->CursorShownAt(499));
  EXPECT_FALSE(field->CursorShownAt(500));
  EXPECT_FALSE(field->CursorShownAt(999));
  EXPECT_TRUE(field->CursorShownAt(1000));
}

TEST_F(EditTextTest, DrawsTheUnderlineSelectionTextAndCursor) {
  field->SetColor(0xFF0A141Eu);
  Run("e:SetTextBuffer('abcdefg')");   // all selected; the cursor at the end
  field->HandleKey({0, 37, 0, 0});     // one left: the selection ends, view 1-5
  Shift(true);
  field->HandleKey({0, 37, 0, 0});
  Shift(false);
  input->ClearEvents();
  ASSERT_EQ(field->FirstVisible(), 1);
  ASSERT_EQ(field->VisibleCount(), 5);
  auto drawAt = [&](uint32_t ms) {
    g_textEntryClockMs = ms;
    manager->Update();
    renderer.entries.clear();
    field->Draw(field->Layer());
    return renderer.Rects();
  };
  const auto has = [](const std::vector<Rect2D>& rects, float x0, float y0, float x1, float y1, uint32_t color) {
    return std::any_of(rects.begin(), rects.end(), [&](const Rect2D& r) {
      return r.x0 == x0 && r.y0 == y0 && r.x1 == x1 && r.y1 == y1 && r.color == color;
    });
  };
  std::vector<Rect2D> rects = drawAt(499);
  // The underline across the field, two pixels above its bottom.
  EXPECT_TRUE(has(rects, 100, 68, 140, 69, 0xFF0A141Eu));
  // The selection (the sixth character, the fifth visible one) over the
  // text's middle: y + h/2 - 5, h/2 + 3 high.
  EXPECT_TRUE(has(rects, 132, 55, 140, 68, 0xFF3050A0u));
  // The cursor at the selection's start, 1.5 wide (2 whole pixels).
  EXPECT_TRUE(has(rects, 132, 55, 134, 68, 0xFF0A141Eu));
  rects = drawAt(500);
  EXPECT_FALSE(has(rects, 132, 55, 134, 68, 0xFF0A141Eu));
  EXPECT_TRUE(has(rects, 100, 68, 140, 69, 0xFF0A141Eu));
}

}  // namespace
}  // namespace vv::test
