/*
 * Checks how the window manager queues and dispatches events, keeps its registry of windows by
 * name and handle, and moves the focus. The probe windows write each handler call to one shared
 * log, so a test compares that log to learn who was called and in what order. Posting only queues
 * an event; it reaches a handler when Update runs while a menu is active, which is why the tests
 * call EnterMenu before they expect any log lines. Removal and teardown are checked against the
 * same queue and registry, since both hold references to windows.
 */
#include "GuiTestSupport.h"

namespace vv::test {
namespace {

using WindowManagerTest = GuiTest;

// A window that posts or reposts while it handles an input event.
class EchoWindow : public ProbeWindow {
 public:
  using ProbeWindow::ProbeWindow;
  // Code 1 posts a new event with code 2 to this same window; code 3 hands the event being
  // dispatched back to the queue. The counter starts at 1, so the first code 3 is reposted and the
  // second is simply taken, which keeps the event from circulating for good.
  bool OnInput(int flag, int code, int extra) override {
    ProbeWindow::OnInput(flag, code, extra);
    WindowManager* m = WindowManager::Current();
    if (code == 1) m->PostEvent(m->NewEvent(kGuiInputPressed, 0, 2), this, nullptr);
    if (code == 3 && reposts-- > 0) m->RepostCurrentEvent();
    return true;
  }
  int reposts = 1;
};

// The third input value is left out and shows up as 0 in the log, as in "W:input 0,1,0".
GuiEvent* Input(WindowManager* m, int code) { return m->NewEvent(kGuiInputPressed, 0, code); }

TEST_F(WindowManagerTest, PostedDuringUpdateIsDispatchedInItRepostedInTheNext) {
  auto* w = new EchoWindow(&log);
  Push("{Name = 'W'}");
  // InitFromScript reads the table on top of the stack and leaves it there, so the caller pops it.
  w->InitFromScript(L);
  lua_pop(L, 1);
  w->SetHandlerMask(kHandleCommands | kHandleInput);
  manager->EnterMenu();
  manager->PostEvent(Input(manager, 1), w, nullptr);
  manager->PostEvent(Input(manager, 3), w, nullptr);
  manager->Update();
  // Code 1 puts code 2 behind the waiting code 3, hence the order 1, 3, 2 within one pass. The
  // reposted 3 is held back for the next pass instead of being dispatched again in this one.
  EXPECT_EQ(log, (std::vector<std::string>{"W:input 0,1,0", "W:input 0,3,0", "W:input 0,2,0"}));
  EXPECT_EQ(manager->QueuedEvents(), 1u);   // the reposted one, waiting
  log.clear();
  manager->Update();
  EXPECT_EQ(log, (std::vector<std::string>{"W:input 0,3,0"}));
  log.clear();
  manager->Update();
  EXPECT_TRUE(log.empty());
}

TEST_F(WindowManagerTest, EventsWaitWhileNoMenuIsActive) {
  ProbeWindow* w = Make("{Name = 'W'}");
  w->SetHandlerMask(kHandleInput);
  manager->SetFocus(w);
  // The event names no window; it goes to the one that has the focus.
  manager->PostInputEvent(0, 8, 0);
  manager->Update();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(manager->QueuedEvents(), 1u);
  manager->EnterMenu();
  manager->Update();
  EXPECT_EQ(log, (std::vector<std::string>{"W:input 0,8,0"}));
  // A quit event stores the result and leaves the menu, focus to the root.
  manager->PostEvent(manager->NewEvent(kGuiQuitMenu, 7), nullptr, nullptr);
  // The 7 given to NewEvent comes back as the menu result, which can be read after the menu has
  // been left.
  manager->Update();
  EXPECT_FALSE(manager->MenuActive());
  EXPECT_TRUE(manager->MenuResultReady());
  EXPECT_EQ(manager->MenuResult(), 7);
  EXPECT_EQ(manager->FocusWindow(), manager->GetRoot());
}

// Six events are queued and three survive: codes 1, 3 and 5. Those aimed at the removed window or
// its child, and the one that carries the window as its data, must go, or the next Update would
// follow a dangling pointer.
TEST_F(WindowManagerTest, RemovingAWindowDropsItsEventsAndKeepsTheOthersInOrder) {
  ProbeWindow* a = Make("{Name = 'A'}");
  ProbeWindow* b = Make("{Name = 'B'}");
  ProbeWindow* gone = Make("{Name = 'Gone'}");
  ProbeWindow* child = Child(gone, "Child");
  for (Window* w : {static_cast<Window*>(a), static_cast<Window*>(b), static_cast<Window*>(child)})
    w->SetHandlerMask(kHandleInput);
  manager->PostEvent(Input(manager, 1), a, nullptr);
  manager->PostEvent(Input(manager, 2), gone, nullptr);
  manager->PostEvent(Input(manager, 3), b, nullptr);
  manager->PostEvent(Input(manager, 4), child, nullptr);   // a registered descendant goes too
  manager->PostEvent(Input(manager, 5), a, gone);          // sent by it: kept, without a sender
  manager->PostEvent(manager->NewEvent(kGuiChildAction, gone), b, nullptr);   // about it: dropped
  manager->SetExclusive(gone);
  manager->RemoveWindow(gone);
  EXPECT_EQ(manager->FindWindowByName("Gone"), nullptr);
  EXPECT_EQ(manager->FindWindowByName("Child"), nullptr);
  // A and B remain; the root is not counted among the registered windows.
  EXPECT_EQ(manager->Windows().size(), 2u);
  EXPECT_EQ(manager->ExclusiveWindow(), nullptr);
  EXPECT_EQ(manager->QueuedEvents(), 3u);
  manager->EnterMenu();
  manager->Update();
  EXPECT_EQ(log, (std::vector<std::string>{"A:input 0,1,0", "B:input 0,3,0", "A:input 0,5,0"}));
  // Untargeted events reach the root again.
  manager->GetRoot()->AddChild(b);
  // B now hangs under the root and is reached from there. A has no parent, so an event without a
  // target passes it by.
  log.clear();
  manager->PostEvent(Input(manager, 6), nullptr, nullptr);
  manager->Update();
  EXPECT_EQ(log, (std::vector<std::string>{"B:input 0,6,0"}));
}

// A button that closes its dialog when it is pressed.
class CloseButton : public ProbeWindow {
 public:
  using ProbeWindow::ProbeWindow;
  // The removal takes away the dialog and this button while the button's own handler is running.
  // The member is read after that, so the manager has to keep the object alive until the handler
  // returns, although look-ups by name must already fail.
  bool OnInput(int flag, int code, int extra) override {
    ProbeWindow::OnInput(flag, code, extra);
    WindowManager* m = WindowManager::Current();
    m->RemoveWindow(Parent());
    *foundAfterRemoval = m->FindWindowByName("Dialog") != nullptr || m->FindWindowByName("Close") != nullptr;
    return true;
  }
  bool* foundAfterRemoval = nullptr;
};

TEST_F(WindowManagerTest, HandlerMayRemoveTheWindowHandlingTheEvent) {
  // Under the sanitizers the rest of the dispatch must not touch the
  // removed windows.
  for (bool untargeted : {false, true}) {
    ProbeWindow* dialog = Child(manager->GetRoot(), "Dialog", 0, 0, 100, 100);
    auto* close = new CloseButton(&log);
    // Starts as true so that a handler that never ran fails the check below.
    bool found = true;
    close->foundAfterRemoval = &found;
    Push("{Name = 'Close'}");
    close->InitFromScript(L);
    lua_pop(L, 1);
    dialog->AddChild(close);
    // A sibling behind the button: a dispatch that carried on through the dialog's children after
    // the removal would come to it next.
    Child(dialog, "After");
    close->SetHandlerMask(kHandleCommands | kHandleInput);
    manager->SetFocus(close);
    manager->EnterMenu();
    // A show event for the dialog, queued before it goes, goes with it.
    if (untargeted) {
      // SendEvent dispatches at once, so the show event has to be queued before it. In the other
      // branch the input is itself queued and goes first, which leaves the show event still
      // waiting when the dialog is removed.
      manager->PostEvent(manager->NewEvent(kGuiShow), dialog, nullptr);
      manager->SendEvent(nullptr, Input(manager, 8));
    } else {
      manager->PostInputEvent(0, 8, 0);
      manager->PostEvent(manager->NewEvent(kGuiShow), dialog, nullptr);
    }
    manager->Update();
    EXPECT_FALSE(found);
    EXPECT_TRUE(manager->GetRoot()->Children().empty());
    EXPECT_TRUE(manager->Windows().empty());
    EXPECT_EQ(manager->FocusWindow(), manager->GetRoot());
    EXPECT_EQ(manager->QueuedEvents(), 0u);
  }
}

TEST_F(WindowManagerTest, FocusGoesToVisibleWindowsAndBackToTheRoot) {
  ProbeWindow* w = Make("{Name = 'W'}");
  manager->EnterMenu();
  manager->SetFocus(w);
  EXPECT_TRUE(w->IsFocused());
  manager->SetFocus(nullptr);
  EXPECT_EQ(manager->FocusWindow(), manager->GetRoot());
  // The root stands in as the focus window when no other has the focus, but it does not report
  // itself as focused.
  EXPECT_FALSE(manager->GetRoot()->IsFocused());
  EXPECT_FALSE(w->IsFocused());

  w->Hide();
  // A focus event for a hidden window is consumed without effect; the same event works once the
  // window is shown.
  manager->PostEvent(manager->NewEvent(kGuiFocus), w, nullptr);
  manager->Update();
  EXPECT_EQ(manager->FocusWindow(), manager->GetRoot());
  w->Show();
  manager->PostEvent(manager->NewEvent(kGuiFocus), w, nullptr);
  manager->Update();
  EXPECT_EQ(manager->FocusWindow(), w);
  // Input follows the focus; removing the focused window leaves the root.
  manager->RemoveWindow(w);
  EXPECT_EQ(manager->FocusWindow(), manager->GetRoot());
}

TEST_F(WindowManagerTest, NameIndexFindsTheLastRegisteredOfAName) {
  manager->SetGroup("Options");
  Window* first = Make("{Name = 'List'}");
  manager->SetGroup("Garage");
  Window* second = Make("{Name = 'List'}");
  Window* other = Make("{Name = 'Lists'}");
  manager->SetGroup(nullptr);
  EXPECT_EQ(manager->GroupName(), "SYSTEM");
  EXPECT_EQ(manager->FindWindowByName("List"), second);
  // The look-up takes the full registered key, group suffix included, as well as the plain name.
  EXPECT_EQ(manager->FindWindowByName(second->Name()), second);
  EXPECT_EQ(manager->FindWindowByName("Lists"), other);
  EXPECT_EQ(manager->FindWindowByName("Lis"), nullptr);
  EXPECT_EQ(manager->FindWindowByHandle(first->Handle()), first);
  std::vector<Window*> options;
  manager->CollectWindowsOfGroup("Options", &options);
  EXPECT_EQ(options, std::vector<Window*>{first});
  manager->RemoveWindow(second);
  // The older window of the same name was only covered by the newer one, so it is found again.
  EXPECT_EQ(manager->FindWindowByName("List"), first);
  // Many names share the 128 buckets.
  std::vector<Window*> made;
  // With 300 names in 128 buckets at least one bucket holds three or more, so a look-up must
  // compare names and not stop at the first entry.
  for (int i = 0; i < 300; ++i) made.push_back(Make("{Name = 'N" + std::to_string(i) + "'}"));
  for (int i = 0; i < 300; ++i) EXPECT_EQ(manager->FindWindowByName(("N" + std::to_string(i)).c_str()), made[size_t(i)]);
}

TEST_F(WindowManagerTest, QueueGrowsPastItsFrameLimitInOrderAndThePoolIsReused) {
  ProbeWindow* w = Make("{Name = 'W'}");
  w->SetHandlerMask(kHandleInput);
  manager->EnterMenu();
  for (int i = 0; i < 600; ++i) manager->PostEvent(Input(manager, i), w, nullptr);
  // 600 events need five blocks, as four hold only 512 records.
  EXPECT_EQ(manager->EventBlocks(), 5u);   // blocks of 128
  manager->Update();
  ASSERT_EQ(log.size(), 600u);
  for (int i = 0; i < 600; ++i) EXPECT_EQ(log[size_t(i)], "W:input 0," + std::to_string(i) + ",0");
  // Every record went back at the end of the pass: no new block.
  for (int frame = 0; frame < 10; ++frame) {
    // These ten rounds use 2000 records in all, far more than the 640 in five blocks, so the count
    // stays at 5 only if records are reused.
    for (int i = 0; i < 200; ++i) manager->PostEvent(Input(manager, i), w, nullptr);
    manager->Update();
  }
  EXPECT_EQ(manager->EventBlocks(), 5u);
}

TEST_F(WindowManagerTest, SystemEventsSetTheStatusTextFromACopyAndCallGlobals) {
  manager->EnterMenu();
  {
    std::string text = "Loading garage";
    GuiEvent* e = manager->NewEvent(kGuiStatusText);
    e->text = text;
    manager->PostEvent(e, nullptr, nullptr);
    // The characters are overwritten in place and the string then goes out of scope, so a queue
    // that kept only its address would not show the posted text.
    text.assign(text.size(), '?');   // the poster's text changes before the update
  }
  EXPECT_EQ(manager->StatusText(), "Ready.");
  manager->Update();
  EXPECT_EQ(manager->StatusText(), "Loading garage");

  Run("function Greet(s) greeted = s end; function ExecuteAction(key) executed = key end");
  Window* w = Make("{Name = 'Go'}");
  GuiEvent* call = manager->NewEvent(kGuiCallGlobal);
  call->text = "Greet";
  call->argument = "hello";
  manager->PostEvent(call, nullptr, nullptr);
  // The script function receives the window's full registered name, not the bare 'Go'.
  manager->PostEvent(manager->NewEvent(kGuiExecuteAction, w), nullptr, nullptr);
  const int top = lua_gettop(L);
  manager->Update();
  EXPECT_EQ(lua_gettop(L), top);
  Push("greeted .. ' ' .. executed");
  EXPECT_EQ(std::string(lua_tostring(L, -1)), "hello " + std::string(w->Name()));
  lua_pop(L, 1);
}

// The manager deletes the windows registered with it, whether or not they hang under the root. The
// probe that never went through InitFromScript stays the test's own: it is only detached, and the
// test deletes it.
TEST_F(WindowManagerTest, TeardownDeletesRegisteredWindowsOutsideTheRootsTree) {
  // Under the sanitizers a window left behind is a leak.
  Window* loose = Make("{Name = 'Loose'}");
  Child(loose, "Inside");
  Child(manager->GetRoot(), "UnderRoot");
  auto* unregistered = new ProbeWindow(&log);
  manager->GetRoot()->AddChild(unregistered);
  WindowManager::Release();
  EXPECT_EQ(unregistered->Parent(), nullptr);
  delete unregistered;
  // The fixture's pointer must refer to a live, initialised manager again when the test ends.
  manager = WindowManager::Acquire();
  manager->Init(L);
}

TEST_F(WindowManagerTest, InitRegistersTheConstantsAndTheWeakTable) {
  Push("BITMAP == 0 and BITMAP_LARGE == 3 and COLOR == 4 and FONT == 6 and SUBBITMAP == 8 and TITLE_CENTER_XY == 3");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, kWeakRefTable);
  ASSERT_TRUE(lua_istable(L, -1));
  // The mode is stored as a field of the table itself; "v" is Lua's mark for weak values, so
  // entries do not keep script objects alive.
  lua_getfield(L, -1, "__mode");
  EXPECT_STREQ(lua_tostring(L, -1), "v");
  lua_pop(L, 2);
  Root* root = manager->GetRoot();
  EXPECT_STREQ(root->Name(), "Root");
  EXPECT_EQ(root->ToolTip(), " ");
  EXPECT_EQ(root->HandlerMask(), 0u);
  EXPECT_EQ(root->Layer(), 0);
  EXPECT_EQ(root->GetSize().x, 640);
  EXPECT_EQ(manager->FocusWindow(), root);
  EXPECT_EQ(manager->FindWindowStyle("DEFAULT"), manager->DefaultStyle());
  WindowStyle* menu = manager->NewWindowStyle("Menu");
  // Style names are matched without regard to case, and an unknown name yields the default style,
  // not null.
  EXPECT_EQ(manager->FindWindowStyle("menu"), menu);
  EXPECT_EQ(manager->FindWindowStyle("none"), manager->DefaultStyle());
  EXPECT_EQ(manager->BlankMaterial().name, "empty");
  EXPECT_EQ(manager->BlankMaterial().shader, renderer.GetShader(16));
}

}  // namespace
}  // namespace vv::test
