// InputHandler: every input reaches the script with its own values, is
// consumed with or without a script function, and KeyCodes names the
// buttons.

#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "app/InputManager.h"
#include "ui/WindowClass.h"
#include "ui/widgets/InputHandler.h"

namespace vv::test {
namespace {

// A device that is connected or not.
class FakeDevice : public InputController {
 public:
  // The connection state goes straight into the base class's active_, and every button reads as
  // up, so a connected device adds no input of its own.
  explicit FakeDevice(bool connected) : InputController(kControllerTypeGamepad, "Pad") { active_ = connected; }
  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}
};

// Builds the handler from script, as a menu would, and gives it the focus so that posted input
// reaches it. The script functions append to a Lua string which Log() fetches. The C++ member log
// is a separate record, kept by the probe windows.
class InputHandlerTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    manager->EnterMenu();
    // A press is noted with all three values and a release only with its code: flag 1, code 103
    // and extra 21 become "p1,103,21 ".
    Run("log = ''\n"
        "h = InputHandler({Name = 'H'})\n"
        "h.onKeyPressed = function(self, flag, code, extra) log = log .. 'p' .. flag .. ',' .. code .. ',' .. extra .. ' ' end\n"
        "h.onKeyReleased = function(self, flag, code, extra) log = log .. 'r' .. code .. ' ' end\n"
        "wm.ActivateWindow(h)");
    lua_getglobal(L, "h");
    handler = static_cast<InputHandler*>(CheckWindow(L, -1));
    lua_pop(L, 1);
    manager->Update();
    manager->SetFocus(handler);
  }
  std::string Log() { return TakeText("log"); }

  InputHandler* handler = nullptr;
};

TEST_F(InputHandlerTest, SeventeenQueuedInputsArriveEachWithItsOwnValues) {
  std::string expected;
  // All the presses are queued before the single Update, and no two carry the same code. A value
  // shared between events or overwritten by a later one would therefore show up in the text.
  for (int i = 0; i < 17; ++i) {
    manager->PostInputEvent(i % 2, 100 + i, 7 * i);
    expected += "p" + std::to_string(i % 2) + "," + std::to_string(100 + i) + "," + std::to_string(7 * i) + " ";
  }
  GuiEvent* release = manager->NewEvent(kGuiInputReleased, 0, kGuiButtonDown);
  manager->PostEvent(release, handler, nullptr);
  manager->Update();
  EXPECT_EQ(Log(), expected + "r11 ");
  // The handler must keep no stored values once their events have been delivered.
  EXPECT_EQ(handler->PendingInputs(), 0u);
}

TEST_F(InputHandlerTest, EveryInputIsConsumedEvenWithoutAScriptFunction) {
  Run("h.onKeyPressed = nil");
  ProbeWindow* after = Make("{Name = 'after'}");
  // The probe accepts input and would record the press if it got that far. Its empty log is the
  // proof that the handler consumed the event, although there was no script function to call.
  after->SetHandlerMask(kHandleCommands | kHandleInput);
  manager->GetRoot()->AddChild(after);
  GuiEvent* press = manager->NewEvent(kGuiInputPressed, 0, kGuiButtonStart);
  manager->SendEvent(nullptr, press);   // from the root down: the handler comes first
  manager->Update();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Log(), "");
  // An event purged with its handler leaves no values behind for the next.
  manager->PostInputEvent(0, 1, 1);
  Run("wm.RemoveWindow(h)");
  manager->Update();
  EXPECT_EQ(Log(), "");
}

TEST_F(InputHandlerTest, KeyCodesNameTheButtonsAndControllersAreCountedFromOne) {
  EXPECT_EQ(Number("KeyCodes.BUTTON_A"), 0);
  EXPECT_EQ(Number("KeyCodes.BUTTON_SELECT"), 9);
  EXPECT_EQ(Number("KeyCodes.BUTTON_DIGITAL_RIGHT"), 17);
  EXPECT_EQ(Number("KeyCodes.BUTTON_RIGHT_TRIGGER"), 19);
  EXPECT_FALSE(True("h:IsControllerConnected(1)"));   // no input manager
  InputManager* input = InputManager::Acquire();
  // The order of adding gives the script's numbers: the connected pad is 1, the other is 2.
  // Numbers with no device behind them, and even a string, answer false and raise no error.
  input->AddDevice(std::make_unique<FakeDevice>(true));
  input->AddDevice(std::make_unique<FakeDevice>(false));
  const struct {
    const char* argument;
    bool connected;
  } cases[] = {{"1", true}, {"2", false}, {"3", false}, {"0", false}, {"-1", false}, {"'x'", false}};
  for (const auto& c : cases)
    EXPECT_EQ(True(std::string("h:IsControllerConnected(") + c.argument + ")"), c.connected) << c.argument;
  // Balances the Acquire above. The manager is shared, and the check at the start of this test
  // counts on there being none.
  InputManager::Release();
  // Called with a dot, the 1 lands where the object belongs, and the error has to name the class.
  EXPECT_NE(Error("InputHandler.IsControllerConnected(1)").find("InputHandler"), std::string::npos);
}

}  // namespace
}  // namespace vv::test
