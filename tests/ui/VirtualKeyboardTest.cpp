// The on-screen keyboard: creation from the window manager's text input,
// typing, deleting and the size limit, DONE and Escape, the modes, the
// moves and their sounds, the game controllers' buttons, and the drawing.

#include <algorithm>
#include <set>
#include <string>

#include "TextEntryTestSupport.h"
#include "app/InputController.h"
#include "ui/widgets/VirtualKeyboard.h"

namespace vv::test {
namespace {

// A game controller whose menu buttons the test presses.
class FakePad : public InputController {
 public:
  FakePad() : InputController(kControllerTypeGamepad, "Pad") {}
  bool MenuButtonPressed(int button) override { return pressed.count(button) != 0; }
  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}
  std::set<int> pressed;
};

class VirtualKeyboardTest : public TextEntryTest {
 protected:
  void SetUp() override {
    TextEntryTest::SetUp();
    Image(VirtualKeyboard::kSmallKeyImage, 128, 36);
    Image(VirtualKeyboard::kBigKeyImage, 256, 36);
  }
  // A keyboard made by a script with the extra properties, after the text
  // input is set to `text`.
  VirtualKeyboard* Make(const std::u16string& text, const std::string& properties = "") {
    manager->SetTextInput(text);
    Run("k = VirtualKeyboard({Name = 'K', Font = 'TestFont', TitleFont = 'TestFont'" + properties + "})");
    lua_getglobal(L, "k");
    auto* keyboard = static_cast<VirtualKeyboard*>(CheckWindow(L, -1));
    lua_pop(L, 1);
    manager->GetRoot()->AddChild(keyboard);
    Listen("k", {"onAction", "onBack"});
    return keyboard;
  }
  // Keys through the queue, as ProcessKeyQueue takes them.
  void Keys(VirtualKeyboard* k, std::initializer_list<int> keys) {
    for (int key : keys) Key(key);
    k->ProcessKeyQueue();
  }
  void TypeInto(VirtualKeyboard* k, const std::u16string& text) {
    Type(text);
    k->ProcessKeyQueue();
  }
  // Selects the cell and presses it with Enter.
  void PressAt(VirtualKeyboard* k, int row, int column) {
    k->SetSelection(row, column);
    Keys(k, {13});
  }
};

TEST_F(VirtualKeyboardTest, CreationTakesTheTextInputSelectsDoneAndOwnsTheInputFlags) {
  input->SetTextEntry(true);
  Key(13);   // the Enter that opened the page
  VirtualKeyboard* k = Make(u"OLD");
  EXPECT_EQ(k->Text(), u"OLD");
  EXPECT_TRUE(k->Untouched());
  EXPECT_EQ(k->SelectedRow(), 3);
  EXPECT_EQ(k->SelectedColumn(), 10);
  EXPECT_EQ(k->Grid().At(3, 10).code, kKeyDone);
  EXPECT_EQ(k->MaxSize(), 51);
  EXPECT_TRUE(input->IsTextEntry());
  EXPECT_FALSE(input->RepeatsText());
  EXPECT_EQ(input->EventCount(), 0);
  k->ProcessKeyQueue();
  EXPECT_EQ(Events(), "");
  manager->RemoveWindow(k);
  EXPECT_FALSE(input->IsTextEntry());
  EXPECT_TRUE(input->RepeatsText());
}

// A keyboard page entered from another (the new password after the
// current one) is made before the old one goes: the old one's end leaves
// the new one its typed characters, and the last one's end puts the flags
// back as they were before the first.
TEST_F(VirtualKeyboardTest, AKeyboardMadeBeforeTheOldOneGoesKeepsTextEntry) {
  input->SetRepeatsText(true);
  VirtualKeyboard* first = Make(u"");
  VirtualKeyboard* second = Make(u"", ", Name = 'K2'");
  manager->RemoveWindow(first);
  EXPECT_TRUE(input->IsTextEntry());
  TypeInto(second, u"ab");
  EXPECT_EQ(second->Text(), u"ab");
  manager->RemoveWindow(second);
  EXPECT_FALSE(input->IsTextEntry());
  EXPECT_TRUE(input->RepeatsText());
}

TEST_F(VirtualKeyboardTest, APrefilledTextGoesAtTheFirstCharacterOrDelete) {
  VirtualKeyboard* k = Make(u"OLD");
  TypeInto(k, u"n");
  EXPECT_EQ(k->Text(), u"n");
  EXPECT_FALSE(k->Untouched());
  manager->RemoveWindow(k);
  k = Make(u"OLD");
  PressAt(k, 0, 10);   // DELETE clears the whole text
  EXPECT_EQ(k->Text(), u"");
  Keys(k, {8});
  EXPECT_EQ(k->Text(), u"");
  manager->RemoveWindow(k);
  k = Make(u"OLD");
  PressAt(k, 3, 8);    // SPACE too
  EXPECT_EQ(k->Text(), u" ");
  TypeInto(k, u"ab");
  Keys(k, {8});        // Backspace takes the last character
  EXPECT_EQ(k->Text(), u" a");
  // A page opened with nothing behind it was never "untouched" text.
  manager->RemoveWindow(k);
  k = Make(u"");
  TypeInto(k, u"x");
  EXPECT_EQ(k->Text(), u"x");
}

TEST_F(VirtualKeyboardTest, TheMaximumSizeHoldsForCharactersAndSpaces) {
  VirtualKeyboard* k = Make(u"");
  TypeInto(k, std::u16string(15, u'a'));
  TypeInto(k, std::u16string(15, u'b'));
  TypeInto(k, std::u16string(15, u'c'));
  TypeInto(k, std::u16string(6, u'd'));
  ASSERT_EQ(k->Text().size(), 51u);
  TypeInto(k, u"e");
  PressAt(k, 3, 8);   // SPACE
  PressAt(k, 1, 0);   // A
  EXPECT_EQ(k->Text().size(), 51u);
  EXPECT_EQ(k->Text().back(), u'd');
  manager->RemoveWindow(k);
  k = Make(u"", ", MaxSize = 3");
  TypeInto(k, u"wxyz");
  EXPECT_EQ(k->Text(), u"wxy");
}

TEST_F(VirtualKeyboardTest, DoneStoresANonEmptyTextOnceAndEscapeGoesBack) {
  VirtualKeyboard* k = Make(u"");
  Keys(k, {13});   // DONE with nothing typed
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(manager->TextInput(), u"");
  TypeInto(k, u"Ann");
  Keys(k, {13});
  EXPECT_EQ(Events(), "onAction");
  EXPECT_EQ(manager->TextInput(), u"Ann");
  Keys(k, {27});
  EXPECT_EQ(Events(), "onBack");
  EXPECT_EQ(sounds, (std::vector<int>{kGuiSoundSelect, kGuiSoundSelect, kGuiSoundBack}));
}

TEST_F(VirtualKeyboardTest, APasswordShowsStarsAndStoresTheText) {
  VirtualKeyboard* k = Make(u"", ", Mode = VKMODE_GAMESPY_PASSWORD");
  EXPECT_EQ(k->Mode(), kKeyboardPassword);
  TypeInto(k, u"s3cr");
  EXPECT_EQ(k->ShownText(), u"****");
  Keys(k, {13});
  EXPECT_EQ(manager->TextInput(), u"s3cr");
}

TEST_F(VirtualKeyboardTest, ANicknameEnablesDigitsAndAtAfterTheFirstLetter) {
  VirtualKeyboard* k = Make(u"", ", Mode = VKMODE_GAMESPY_NICKNAME");
  EXPECT_TRUE(IsKeyDisabled(k->Grid().At(0, 0).code));
  PressAt(k, 0, 0);   // a disabled digit: the Error sound, nothing typed
  EXPECT_EQ(sounds.back(), kGuiSoundError);
  EXPECT_EQ(k->Text(), u"");
  PressAt(k, 1, 1);   // B
  EXPECT_EQ(sounds.back(), kGuiSoundSelect);
  EXPECT_EQ(k->Text(), u"B");
  EXPECT_FALSE(IsKeyDisabled(k->Grid().At(0, 0).code));
  EXPECT_EQ(k->Grid().At(3, 8).code, u'@');
  PressAt(k, 3, 8);
  EXPECT_EQ(k->Text(), u"B@");
  Keys(k, {8, 8});
  EXPECT_TRUE(IsKeyDisabled(k->Grid().At(0, 0).code));
  // The same in the symbols layout, whose DONE moves to column 11.
  PressAt(k, 1, 10);   // SYMBOLS
  EXPECT_EQ(k->Grid().kind, kLayoutSymbols);
  EXPECT_EQ(k->Grid().At(3, 11).code, kKeyDone);
  k->SetSelection(3, 9);   // an empty cell until the first character
  TypeInto(k, u"q");
  EXPECT_EQ(k->Grid().At(3, 9).code, u'@');
  EXPECT_EQ(k->Grid().At(3, 10).code, kKeyDone);
  Keys(k, {8, 39});        // empty again; Right reaches DONE at column 11
  EXPECT_EQ(k->SelectedColumn(), 11);
  Keys(k, {39});           // and wraps from it to column 0
  EXPECT_EQ(k->SelectedColumn(), 0);
}

TEST_F(VirtualKeyboardTest, TheCaseToggleLowersLettersOfTheKeysOnly) {
  VirtualKeyboard* k = Make(u"", ", Mode = VKMODE_XBOX_GAMERTAG");
  PressAt(k, 2, 10);   // abc
  EXPECT_TRUE(k->LowerCase());
  EXPECT_EQ(k->Grid().At(2, 10).label, u"ABC");
  PressAt(k, 1, 0);    // A
  PressAt(k, 0, 0);    // 1, whose code is A's
  TypeInto(k, u"Z");   // typed characters keep their case
  EXPECT_EQ(k->Text(), u"a1Z");
  PressAt(k, 2, 10);
  EXPECT_EQ(k->Grid().At(2, 10).label, u"abc");
}

TEST_F(VirtualKeyboardTest, LayoutKeysSwitchAndMovesPlayTheMoveSound) {
  VirtualKeyboard* k = Make(u"");
  k->SetSelection(0, 0);
  Keys(k, {37});
  EXPECT_EQ(k->SelectedColumn(), 10);   // DELETE
  Keys(k, {39});
  EXPECT_EQ(k->SelectedColumn(), 0);    // 1
  Keys(k, {38, 40});
  EXPECT_EQ(k->SelectedRow(), 0);
  EXPECT_EQ(sounds, (std::vector<int>(4, kGuiSoundMove)));
  PressAt(k, 1, 10);   // ACCENTS
  EXPECT_EQ(k->Grid().kind, kLayoutAccents);
  EXPECT_TRUE(k->Untouched());   // a layout switch types nothing
  PressAt(k, 0, 1);
  EXPECT_EQ(k->Text(), u"\u00C1");
  PressAt(k, 1, 10);   // ALPHABET
  EXPECT_EQ(k->Grid().kind, kLayoutLetters);
  // Tab, Shift, Ctrl and Delete do nothing; a key with no character neither.
  Keys(k, {9, 16, 17, 46, 112});
  EXPECT_EQ(k->Text(), u"\u00C1");
}

TEST_F(VirtualKeyboardTest, AGameControllerMovesAndPressesKeys) {
  input->AddDevice(std::make_unique<FakePad>());   // stands where the keyboard is
  auto pad = std::make_unique<FakePad>();
  FakePad* p = pad.get();
  input->AddDevice(std::move(pad));
  VirtualKeyboard* k = Make(u"");
  k->SetSelection(1, 0);
  p->pressed = {kButtonRight};
  k->ProcessKeyQueue();
  EXPECT_EQ(k->SelectedColumn(), 1);
  p->pressed = {kButtonA};
  k->ProcessKeyQueue();
  EXPECT_EQ(k->Text(), u"B");
  p->pressed = {kButtonX};
  k->ProcessKeyQueue();
  EXPECT_EQ(k->Text(), u"");
  p->pressed = {kButtonB};
  k->ProcessKeyQueue();
  EXPECT_EQ(Events(), "onBack");
  // Kind-6 events do nothing, and stop at the keyboard.
  p->pressed.clear();
  manager->PostEvent(manager->NewEvent(kGuiInputPressed, 0, kGuiButtonStart), nullptr, nullptr);
  manager->Update();
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(k->Text(), u"");
}

TEST_F(VirtualKeyboardTest, KeysAreDrawnAtTheirPlacesWithTheSelectedOnePulsing) {
  VirtualKeyboard* k = Make(u"");
  renderer.entries.clear();
  k->Draw(k->Layer());
  const std::vector<Rect2D> rects = renderer.Rects();
  auto find = [&](float x0, float y0, float x1, float y1, float tu0, uint32_t color) {
    return std::any_of(rects.begin(), rects.end(), [&](const Rect2D& r) {
      return r.x0 == x0 && r.y0 == y0 && r.x1 == x1 && r.y1 == y1 && r.tu0 == tu0 && r.color == color;
    });
  };
  // DONE, selected: frame 0 opaque, then frame 3 pulsing (0.8 at time 0).
  EXPECT_TRUE(find(490, 293, 559, 329, 0, 0xFFFFFFFFu));
  EXPECT_TRUE(find(490, 293, 559, 329, 0.75f, 0xCCFFFFFFu));
  // The first key of each row, shifted right by 16 a row, at alpha 127.
  EXPECT_TRUE(find(72, 170, 104, 206, 0, 0x7FFFFFFFu));
  EXPECT_TRUE(find(120, 293, 152, 329, 0, 0x7FFFFFFFu));
  // SPACE, 2 wide.
  EXPECT_TRUE(find(416, 293, 485, 329, 0, 0x7FFFFFFFu));
  // Without a font nothing of its own is drawn.
  Run("n = VirtualKeyboard({Name = 'N'})");
  lua_getglobal(L, "n");
  Window* bare = CheckWindow(L, -1);
  lua_pop(L, 1);
  renderer.entries.clear();
  bare->Draw(bare->Layer());
  EXPECT_TRUE(renderer.Rects().empty());
}

TEST_F(VirtualKeyboardTest, ThePageDrawsItsImagePairsTheUntouchedShadeAndTheCursor) {
  Image("tl", 64, 40);
  Image("tr", 16, 40);
  Image("rl", 64, 38);
  Image("rr", 16, 38);
  VirtualKeyboard* k = Make(u"OLD", ", TitleResources = {wm.GetResource('tl'), wm.GetResource('tr')},"
                                    " InputResources = {wm.GetResource('tl'), wm.GetResource('tr')},"
                                    " KeyboardResources = {wm.GetResource('rl'), wm.GetResource('rr')}");
  const auto drawAt = [&](uint32_t ms) {
    g_textEntryClockMs = ms;
    manager->Update();
    renderer.entries.clear();
    k->Draw(k->Layer());
    return renderer.Rects();
  };
  const auto has = [](const std::vector<Rect2D>& rects, float x0, float y0, float x1, float y1, uint32_t color) {
    return std::any_of(rects.begin(), rects.end(), [&](const Rect2D& r) {
      return r.x0 == x0 && r.y0 == y0 && r.x1 == x1 && r.y1 == y1 && r.color == color;
    });
  };
  std::vector<Rect2D> rects = drawAt(0);
  // The left piece at its own size, the right one stretched to the edge.
  EXPECT_TRUE(has(rects, 0, 86, 64, 126, 0xFFFFFFFFu));
  EXPECT_TRUE(has(rects, 64, 86, 640, 126, 0xFFFFFFFFu));
  EXPECT_TRUE(has(rects, 0, 126, 64, 166, 0xFFFFFFFFu));
  // Each key row's pieces start 23 left of and 3 above its first key.
  EXPECT_TRUE(has(rects, 49, 167, 113, 205, 0xFFFFFFFFu));
  EXPECT_TRUE(has(rects, 113, 167, 640, 205, 0xFFFFFFFFu));
  EXPECT_TRUE(has(rects, 97, 290, 161, 328, 0xFFFFFFFFu));
  // The text taken over is shaded until the first key: "OLD" is 24 x 16.
  EXPECT_TRUE(has(rects, 101, 129, 128, 139, 0x59FFFFFFu));
  // The cursor after the text, as wide as an A, below the text's line.
  EXPECT_TRUE(has(rects, 125, 138, 133, 139, 0xFFFFFFFFu));
  rects = drawAt(1000);   // the second half of every two seconds
  EXPECT_FALSE(has(rects, 125, 138, 133, 139, 0xFFFFFFFFu));
  TypeInto(k, u"a");
  rects = drawAt(2000);
  EXPECT_FALSE(has(rects, 101, 129, 128, 139, 0x59FFFFFFu));
  EXPECT_TRUE(has(rects, 109, 138, 117, 139, 0xFFFFFFFFu));
}

}  // namespace
}  // namespace vv::test
