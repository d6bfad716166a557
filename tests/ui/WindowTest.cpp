/*
 * Checks what a single window does: its registration key, the properties read from a creation
 * table, event handling, visibility, selection, parent links, drawing by layer and pointer hits.
 * Probe windows made with Make or Child write their operations to a shared log, and the tests
 * compare its order. Show and Hide write to that log too, so it is cleared between set-up and the
 * step under test. HandleEvent, Draw and UpdateMouseOver act at once, while posted events need an
 * active menu and an Update.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "FatalTrap.h"
#include "GuiTestSupport.h"
#include "TempDir.h"
#include "app/PhraseFile.h"
#include "app/PhraseTable.h"
#include "script/ScriptWideString.h"

namespace vv::test {
namespace {

// The format must take an int and then an unsigned value, in that order; the cast makes the group
// id fit %u whatever type uint32_t stands for.
std::string Key(const char* format, int number, uint32_t group) {
  char key[128];
  std::snprintf(key, sizeof key, format, number, unsigned(group));
  return key;
}

using WindowTest = GuiTest;

TEST_F(WindowTest, RegistrationKeysNameWindowsByCounterOrNameAndGroup) {
  // A group without a number in its name gets the checksum of that name as its id.
  const uint32_t system = Crc32String("SYSTEM");
  Window* first = Make();
  Window* second = Make("{Title = 'x'}");
  EXPECT_EQ(std::string(first->Name()), Key("win%05d#%06u", 1, system));
  EXPECT_EQ(std::string(second->Name()), Key("win%05d#%06u", 2, system));
  EXPECT_EQ(first->KeyCrc(), Crc32String(first->Name()));
  EXPECT_NE(first->Handle(), second->Handle());

  manager->SetGroup(GroupNameWithId(42).c_str());
  ASSERT_EQ(manager->GroupId(), 42u);
  Window* menu = Make("{Name = 'Menu'}");
  // The group id is padded to at least six digits, so 42 becomes 000042.
  EXPECT_EQ(std::string(menu->Name()), "Menu#000042");
  EXPECT_EQ(menu->GroupId(), 42u);
  EXPECT_EQ(manager->FindWindowByName("Menu"), menu);
  // The counter belongs to the manager: unnamed windows go on counting.
  EXPECT_EQ(std::string(Make()->Name()), Key("win%05d#%06u", 3, 42));

  // A name of 63 characters and a ten-digit group id: the key is cut at 63.
  manager->SetGroup(GroupNameWithId(4000000000u).c_str());
  // The name alone fills all 63 characters, so the mark and the group id are lost and the checksum
  // is taken over what is left.
  const std::string longName(63, 'n');
  Window* cut = Make("{Name = '" + longName + "'}");
  EXPECT_EQ(std::string(cut->Name()), longName);
  EXPECT_EQ(cut->KeyCrc(), Crc32String(longName.c_str()));
  // 55 characters and the '#' leave room for seven of the ten digits, giving "#4000000".
  Window* shorter = Make("{Name = '" + std::string(55, 'm') + "'}");
  EXPECT_EQ(std::string(shorter->Name()), std::string(55, 'm') + "#4000000");
}

TEST_F(WindowTest, CreationTableSetsPropertiesAndRegistersUnderItsParent) {
  Window* parent = Make("{Name = 'Panel'}");
  // The length is passed because the text contains zero bytes: two bytes each for H and i, then a
  // two-byte end mark.
  lua_pushlstring(L, "H\0i\0\0\0", 6);
  lua_setglobal(L, "wide");
  Window* w = Make(
      "{Name = 'Box', Title = wide, Color = {1, 2, 3, 4}, FontScale = 1.5, TextLineAdjust = -2, TitleCentering = 7,"
      " Position = {10, 20}, Size = {30, 40}, ShowBorders = 1, WordWrap = 1, DrawBackgroundColor = 0, Layer = 13,"
      " IgnoreGlobalAlpha = 1, UseVertexColors = false, Parent = 'Panel', [1] = 'ignored'}");
  EXPECT_EQ(w->Title(), u"Hi");
  // The table lists red, green, blue, alpha, and the stored word has alpha in its top byte: {1, 2,
  // 3, 4} becomes 0x04010203.
  EXPECT_EQ(w->Color(), 0x04010203u);
  EXPECT_FLOAT_EQ(w->GetFontScale(), 1.5f);
  EXPECT_FLOAT_EQ(w->GetTextLineAdjust(), -2.0f);
  EXPECT_EQ(w->TitleCentering(), 3);
  EXPECT_EQ(w->GetPosition().x, 10);
  EXPECT_EQ(w->GetSize().y, 40);
  // DrawBackgroundColor = 0 adds no flag, but UseVertexColors = false does: the number zero leaves
  // a flag alone, while false is not treated as zero.
  EXPECT_EQ(w->Style(), kStyleShowBorders | kStyleWordWrap | kStyleIgnoreGlobalAlpha | kStyleUseVertexColors);
  // Layers wrap at eight instead of being refused: 13 becomes 5.
  EXPECT_EQ(w->Layer(), 5);
  EXPECT_EQ(w->Parent(), parent);
  EXPECT_TRUE(parent->HasChild(w));
  EXPECT_EQ(manager->Windows().back(), w);

  // A parent given as its script object; "Color" is applied yet not taken;
  // a zero flag leaves the flag as it was; a Position that is no table is
  // not taken.
  lua_newtable(L);
  // Ties the table to the window, so that a creation table can name its parent by that table
  // instead of by a string.
  ClassBind::CacheObject(L, -1, parent);
  lua_setglobal(L, "panel");
  Window* v = Make("{Parent = panel}");
  EXPECT_EQ(v->Parent(), parent);
  Push("{9, 8, 7, 255}");
  EXPECT_FALSE(v->SetScriptProperty(L, "Color", lua_gettop(L)));
  EXPECT_EQ(v->Color(), 0xFF090807u);
  // The number goes on top of the colour table, so lua_gettop now points the following calls at 0;
  // both values are popped together at the end.
  lua_pushnumber(L, 0);
  v->SetStyleFlags(kStyleWordWrap);
  EXPECT_TRUE(v->SetScriptProperty(L, "WordWrap", lua_gettop(L)));
  EXPECT_TRUE(v->HasStyleFlag(kStyleWordWrap));
  EXPECT_FALSE(v->SetScriptProperty(L, "Position", lua_gettop(L)));
  EXPECT_FALSE(v->SetScriptProperty(L, "name", lua_gettop(L)));   // keys are case-sensitive
  lua_pop(L, 2);

  // Not a table: no properties and an automatic name; an unknown parent
  // name gives no parent.
  Push("'Name'");
  auto* plain = new ProbeWindow(&log);
  plain->InitFromScript(L);
  lua_pop(L, 1);
  EXPECT_EQ(std::string(plain->Name()).substr(0, 3), "win");
  EXPECT_EQ(Make("{Parent = 'Nowhere'}")->Parent(), nullptr);
  // Numbers that are not finite are not taken.
  Window* odd = Make("{Position = {0/0, 5}, FontScale = 1/0, Alpha = 0/0}");
  EXPECT_EQ(odd->GetPosition().x, 0);
  EXPECT_EQ(odd->GetFontScale(), 1.0f);
  EXPECT_EQ(odd->Color(), 0xFFFFFFFFu);
}

// A numeric title is an index into the loaded phrases, counted from 0. With two phrases loaded, 1
// gives "One", while 2 and -1 lie outside and give the NO_TEXT mark.
TEST_F(WindowTest, NumberTitleIsThePhraseOrNoText) {
  TempDir dir;
  dir.Write("data/language/languages.dat", [] {
    auto v = WriteLanguageList({u"En"});
    return std::string(v.begin(), v.end());
  }());
  dir.Write("data/language/language0.dat", [] {
    auto v = WritePhraseFile({u"Zero", u"One"});
    return std::string(v.begin(), v.end());
  }());
  const std::filesystem::path previous = std::filesystem::current_path();
  // The phrase table reads its files by paths relative to the working directory, so the test moves
  // into the temporary one first.
  std::filesystem::current_path(dir.Path());
  Acquired<PhraseTable> phrases;
  phrases->LoadLanguageList();
  ASSERT_TRUE(phrases->Load(0));
  EXPECT_EQ(Make("{Title = 1}")->Title(), u"One");
  EXPECT_EQ(Make("{Title = 2}")->Title(), u"NO_TEXT");
  EXPECT_EQ(Make("{Title = -1}")->Title(), u"NO_TEXT");
  // Restored before the temporary directory goes out of scope, so it is not the working directory
  // when it is removed and later tests start from the usual place.
  std::filesystem::current_path(previous);
}

TEST_F(WindowTest, PropertiesOutsideLayerAndCenteringAreFatal) {
  Window* w = Make();
  // The layer wraps here as it does in a creation table: 14 - 8 = 6.
  w->SetProperty(kPropertyLayer, 14);
  w->SetProperty(kPropertyTitleCentering, 2);
  EXPECT_EQ(w->GetProperty(kPropertyLayer), 6);
  EXPECT_EQ(w->GetProperty(kPropertyTitleCentering), 2);
  // An unknown property id stops the program for reads and writes alike, instead of being ignored.
  EXPECT_FATAL(w->SetProperty(4097, 1), "invalid property in SetProperty");
  EXPECT_FATAL(w->GetProperty(0), "Invalid property in GetProperty");
}

TEST_F(WindowTest, EventFromAChildIsNotPassedBackDown) {
  ProbeWindow* parent = Make("{Name = 'P'}");
  ProbeWindow* a = Child(parent, "A");
  ProbeWindow* b = Child(parent, "B");
  for (ProbeWindow* w : {parent, a, b}) w->SetHandlerMask(kHandleCommands | kHandleInput);
  // The event is built on the stack and handed straight to HandleEvent, so neither the queue nor
  // an active menu plays a part.
  GuiEvent input;
  input.kind = kGuiInputPressed;
  input.data[0] = 0;
  input.data[1] = int32_t(kGuiButtonStart);
  input.data[2] = 7;
  // The sender is one of the parent's own children, so the parent handles the event itself and
  // stops there. The result 0 says that nobody took it.
  EXPECT_EQ(parent->HandleEvent(input, a), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"P:input 0,8,7"}));
  log.clear();
  // From elsewhere it goes down until a child takes it.
  b->takesInput = true;
  // The parent is asked first, then the children in order. A declines, B takes it, and the result
  // becomes 1.
  EXPECT_EQ(parent->HandleEvent(input, nullptr), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"P:input 0,8,7", "A:input 0,8,7", "B:input 0,8,7"}));
  // A hidden window takes nothing but commands; the root passes everything on.
  log.clear();
  parent->Hide();
  // Hiding has just written its own lines, which must not be mistaken for input.
  log.clear();
  EXPECT_EQ(parent->HandleEvent(input, nullptr), 0);
  EXPECT_TRUE(log.empty());
  manager->GetRoot()->AddChild(a);
  // A was hidden along with its former parent, and a hidden window would refuse the input.
  a->Show();
  log.clear();
  EXPECT_EQ(manager->GetRoot()->HandleEvent(input, a), 0);   // the root passes it down even to its sender
  EXPECT_EQ(log, (std::vector<std::string>{"A:input 0,8,7"}));
}

// 10.5 rounds to 11 and -2.4 to -2. Values that an int cannot hold are bounded at 2^30 =
// 1073741824, where a bare cast would be undefined: not-a-number comes out at the negative bound
// and 1e30 at the positive one.
TEST_F(WindowTest, PointerEventsReachTheirOperationsWithRoundedPositions) {
  ProbeWindow* w = Child(manager->GetRoot(), "W", 0, 0, 640, 480);
  w->SetHandlerMask(kHandlePointer);
  manager->EnterMenu();
  for (int kind = kGuiPointer1; kind <= kGuiPointer5; ++kind)
    manager->PostEvent(manager->NewEvent(kind, 10.5f, -2.4f), nullptr, nullptr);
  manager->PostEvent(manager->NewEvent(kGuiPointer1, std::nanf(""), 1e30f), w, nullptr);
  manager->Update();
  EXPECT_EQ(log, (std::vector<std::string>{"W:move 11,-2", "W:click 11,-2", "W:3 11,-2", "W:4 11,-2", "W:5 11,-2",
                                           "W:move -1073741824,1073741824"}));
  // The last event was aimed at a window and carried values out of range, yet the noted position
  // is still the one from the untargeted events, kept unrounded.
  EXPECT_EQ(manager->PointerPosition().x, 10.5f);   // untargeted pointer events note the position
  // Without the pointer bit the window does not take them.
  w->SetHandlerMask(kHandleCommands);
  log.clear();
  manager->PostEvent(manager->NewEvent(kGuiPointerClick, 1.0f, 1.0f), w, nullptr);
  manager->Update();
  EXPECT_TRUE(log.empty());
}

TEST_F(WindowTest, ShowAndHideReachEveryRegisteredChildAndMoveTheFocus) {
  ProbeWindow* parent = Make("{Name = 'P'}");
  ProbeWindow* a = Child(parent, "A");
  ProbeWindow* b = Child(parent, "B");
  ProbeWindow* grandchild = Child(b, "C");
  // The parent holds the focus so that hiding it has to give the focus up to the root.
  manager->SetFocus(parent);
  parent->Hide();
  EXPECT_EQ(log, (std::vector<std::string>{"P:hide", "A:hide", "B:hide", "C:hide"}));
  EXPECT_EQ(manager->FocusWindow(), manager->GetRoot());
  EXPECT_FALSE(parent->IsFocused());
  for (Window* w : {parent, a, b, grandchild}) EXPECT_FALSE(w->IsVisible());

  log.clear();
  parent->Show();
  EXPECT_EQ(log, (std::vector<std::string>{"P:show", "A:show", "B:show", "C:show"}));
  for (Window* w : {parent, a, b, grandchild}) EXPECT_TRUE(w->IsVisible());

  // Show on a visible window does not show its hidden children again.
  b->Hide();
  // The parent is already visible, so its Show is logged but not handed on. Handing it on would
  // undo the separate Hide of B.
  log.clear();
  parent->Show();
  EXPECT_FALSE(b->IsVisible());
  EXPECT_EQ(log, (std::vector<std::string>{"P:show"}));
}

TEST_F(WindowTest, SelectedChildMovesAndAChildAsksItsParent) {
  Window* list = Make();
  Window* a = Child(list, "A");
  Window* b = Child(list, "B");
  list->SetSelectedChild(a);
  // Null on a window that has a parent means "select me": the list drops A and takes B.
  b->SetSelectedChild(nullptr);   // b asks its parent to select it
  EXPECT_EQ(list->SelectedChild(), b);
  EXPECT_FALSE(a->State() & kWindowSelected);
  EXPECT_TRUE(b->State() & kWindowSelected);
  list->SetSelectedChild(Make());    // not a child: ignored
  EXPECT_EQ(list->SelectedChild(), b);
  list->SetSelectedChild(nullptr);   // without a parent: selects itself
  EXPECT_TRUE(list->State() & kWindowSelected);
  // Removing the selected child must clear the selection as well, or the list would keep pointing
  // at a window that is no longer its own.
  list->RemoveChild(b);
  EXPECT_EQ(list->SelectedChild(), nullptr);
  EXPECT_EQ(b->Parent(), nullptr);
  // A window has one parent: adding it elsewhere takes it from the first.
  b->AddChild(a);
  EXPECT_FALSE(list->HasChild(a));
  EXPECT_EQ(a->Parent(), b);
  // A window cannot become a child of its own subtree.
  a->AddChild(b);
  a->AddChild(a);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_TRUE(a->Children().empty());
}

// The function is looked up by name on the script object tied to the window and gets that object
// as self. A missing name, a field that is not a function and a null name all do nothing, and the
// stack height stays the same throughout.
TEST_F(WindowTest, ScriptEventCallsTheObjectsFunctionAndLeavesTheStack) {
  Window* w = Make("{Name = 'W'}");
  Push("{onAction = function(self) calledWith = self; count = (count or 0) + 1 end, onBack = 5}");
  ClassBind::CacheObject(L, -1, w);
  lua_setglobal(L, "object");
  const int top = lua_gettop(L);
  w->CallScriptEvent("onAction", 3);
  w->CallScriptEvent("onBack", 0);      // not a function
  w->CallScriptEvent("onMissing", 0);
  w->CallScriptEvent(nullptr, 0);
  EXPECT_EQ(lua_gettop(L), top);
  Push("count == 1 and calledWith == object");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);

  // Through a posted event; a userdata without a metatable cannot be
  // indexed and is left alone.
  GuiEvent* e = manager->NewEvent(kGuiScriptEvent);
  e->text = "onAction";
  manager->PostEvent(e, w, nullptr);
  manager->EnterMenu();
  manager->Update();
  Window* bare = Make();
  // Indexing a userdata that has no metatable raises an error in Lua, so the call has to notice
  // this before it looks for the function.
  lua_newuserdata(L, 4);
  ClassBind::CacheObject(L, -1, bare);
  lua_pop(L, 1);
  bare->CallScriptEvent("onAction", 0);
  Push("count");
  // One call came directly and one through the posted event; the bare window added none.
  EXPECT_EQ(lua_tonumber(L, -1), 2);
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), top);
}

// The parent is 100 wide. A child starting at x = 100 touches the edge and is drawn, one starting
// at 101 is skipped, and one from y = -10 to 0 touches the top edge and is drawn.
TEST_F(WindowTest, ChildOutsideItsParentIsSkippedWithItsSubtree) {
  Window* root = manager->GetRoot();
  ProbeWindow* parent = Child(root, "P", 0, 0, 100, 50);
  ProbeWindow* edge = Child(parent, "Edge", 100, 0, 10, 10);   // touching: inside
  ProbeWindow* past = Child(parent, "Past", 101, 0, 10, 10);
  Child(past, "Under", -200, 0, 10, 10);
  ProbeWindow* above = Child(parent, "Above", 0, -10, 10, 10);   // bottom edge at 0
  // All four share layer 3, so a single pass shows which ones are left out because of their
  // position.
  for (Window* w : {static_cast<Window*>(parent), static_cast<Window*>(edge), static_cast<Window*>(past),
                    static_cast<Window*>(above)})
    w->SetProperty(kPropertyLayer, 3);
  root->Draw(3);
  EXPECT_EQ(log, (std::vector<std::string>{"P:draw 3", "Edge:draw 3", "Above:draw 3"}));
}

TEST_F(WindowTest, EveryLayerVisitsChildrenOnOtherLayers) {
  Window* root = manager->GetRoot();
  ProbeWindow* frame = Child(root, "Frame", 0, 0, 100, 100);
  frame->SetProperty(kPropertyLayer, 2);
  ProbeWindow* button = Child(frame, "Button");
  button->SetProperty(kPropertyLayer, 5);
  ProbeWindow* never = Child(frame, "Never");
  // Layer 7 can be stored, but none of the passes below draws it, so this window never reaches the
  // log.
  never->SetProperty(kPropertyLayer, 7);
  int callbacks = 0;
  // The callback is a plain function pointer and cannot capture, so the counter travels through
  // the user pointer. The button's normal drawing still takes place beside it.
  button->SetDrawCallback(
      [](const float* args, Window*, void* user) {
        EXPECT_EQ(args[0], 0.0f);
        ++*static_cast<int*>(user);
        return 0;
      },
      &callbacks);
  // Each pass walks the tree from the root. The button on layer 5 is reached through a frame on
  // layer 2, so a window must visit its children even on layers where it draws nothing itself.
  for (int layer = 0; layer < kWindowLayers; ++layer) root->Draw(layer);
  EXPECT_EQ(log, (std::vector<std::string>{"Frame:draw 2", "Button:draw 5"}));
  EXPECT_EQ(callbacks, 1);
  // A hidden window's subtree is drawn on no layer.
  log.clear();
  frame->Hide();
  log.clear();
  for (int layer = 0; layer < kWindowLayers; ++layer) root->Draw(layer);
  EXPECT_TRUE(log.empty());
}

// Child positions are relative: the button covers x from 100 + 10 = 110 to 160 and y from 110 to
// 130, so the point (160, 130) is its far corner.
TEST_F(WindowTest, PointerOverAndClickFollowTheRectangleAndStyle) {
  Window* root = manager->GetRoot();
  ProbeWindow* frame = Child(root, "Frame", 100, 100, 200, 100);
  ProbeWindow* button = Child(frame, "Button", 10, 10, 50, 20);
  button->SetStyleFlags(kStyleMouseOverText | kStyleSound | kStyleFocusOnClick);
  button->SetMouseOverText("tip");
  std::vector<float> sounds;
  manager->SetSoundCallback([](const float* args, Window*, void* user) { static_cast<std::vector<float>*>(user)->push_back(args[0]); },
                            &sounds);
  // Edges count as inside; a hover sound only on entering.
  EXPECT_TRUE(root->UpdateMouseOver({160, 130}));
  EXPECT_TRUE(button->State() & kWindowPointerOver);
  EXPECT_TRUE(root->UpdateMouseOver({150, 120}));
  // The second point is still inside the button, so no further sound follows the 1 played on
  // entering.
  EXPECT_EQ(sounds, (std::vector<float>{1.0f}));
  EXPECT_EQ(manager->CurrentMouseOverText(), "tip");
  EXPECT_EQ(manager->MouseOverPosition().x, 110);
  EXPECT_FALSE(root->UpdateMouseOver({700, 130}));   // off the root too
  EXPECT_FALSE(button->State() & kWindowPointerOver);

  // Entering again after leaving plays the hover sound once more; the click then adds its own, 0.
  root->UpdateMouseOver({120, 115});
  button->OnClick(120, 115);
  EXPECT_EQ(sounds, (std::vector<float>{1.0f, 1.0f, 0.0f}));
  // A click does not move the focus itself. It queues an event, so the focus changes only in the
  // Update that follows.
  EXPECT_EQ(manager->QueuedEvents(), 1u);   // the focus event
  manager->EnterMenu();
  manager->Update();
  EXPECT_EQ(manager->FocusWindow(), button);
  EXPECT_TRUE(button->IsFocused());
}

}  // namespace
}  // namespace vv::test
