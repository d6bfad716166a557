/*
 * Runs Lua text against the input manager to check the script side of input: the constants, the
 * Input table and the controller objects it returns. Scripts work on the same manager the fixture
 * holds and leave their results in Lua globals, which are read back as text and compared. Globals
 * last from one Run to the next, so a test can begin a remap in one chunk, press a key from C++
 * and finish the remap in another.
 */
#include <gtest/gtest.h>

#include <memory>

#include "HostTestUtil.h"
#include "InputTestUtil.h"
#include "app/InputScript.h"

namespace vv {
namespace {

// A game controller with a name and a GUID of the test's choosing.
class NamedPad : public InputController {
 public:
  // The bytes count up from 0 so that the printed GUID shows its byte order.
  explicit NamedPad(const char* name) : InputController(kControllerTypeWheel, name) {
    for (int i = 0; i < kGuidBytes; ++i) guid_[i] = uint8_t(i);
  }
  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}
};

class InputScript : public test::InputTest {
 protected:
  // The base fixture sets up the manager before scripts can reach it. Restart comes before the two
  // Register calls, since they fill the Lua state it leaves behind. TearDown goes the other way
  // round: the host is released first, then the input side ends.
  void SetUp() override {
    test::InputTest::SetUp();
    host_ = ScriptHost::Acquire();
    ASSERT_TRUE(host_->Restart());
    RegisterInputScriptConstants(host_->State());
    RegisterInputScriptTable(host_->State());
  }
  void TearDown() override {
    ScriptHost::Release();
    test::InputTest::TearDown();
  }
  void Run(const std::string& text) { test::RunScript(*host_->GetState(), text); }
  std::string Global(const char* name) { return test::GlobalText(*host_->GetState(), name); }
  // The message of the error a chunk raises; empty when it runs.
  std::string Error(const std::string& chunk) {
    // Lua keeps the message alive while it is on the stack, so it is copied before the pop, which
    // also leaves the stack as it was found.
    lua_State* L = host_->State();
    EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "test"), 0);
    if (lua_pcall(L, 0, 0, 0) == 0) return "";
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    return message;
  }

  ScriptHost* host_ = nullptr;
};

TEST_F(InputScript, Constants) {
  Run("a, rt, wheel, err, stick = CONTROLLER_BUTTON_A, CONTROLLER_BUTTON_RIGHT_TRIGGER, "
      "CONTROLLER_TYPE_WHEEL, CONTROLLER_REMAP_ERROR, CONTROLLER_RIGHT_STICK");
  test::ExpectGlobals(*host_->GetState(), {{"a", "0"}, {"rt", "19"}, {"wheel", "3"}, {"err", "-1"}, {"stick", "20"}});
}

TEST_F(InputScript, ScriptsQueryActionsAndRemapTheKeyboard) {
  // Press gives a press but no held key, so pressed is true and down false. With two controllers
  // counted from 0, index 2 is nil, and so is the name of row 20, the value CONTROLLER_RIGHT_STICK
  // has.
  Press(SDL_SCANCODE_SPACE);
  Run("pressed = Input.WasActionPressed(CONTROLLER_BUTTON_A)\n"
      "down = Input.IsActionDown(CONTROLLER_BUTTON_A)\n"
      "menu = Input.IsMenuButtonPressed(CONTROLLER_BUTTON_A)\n"
      "key = Input.WasKeyPressed(32)\n"
      "count = Input.GetNumControllers()\n"
      "missing = Input.GetController(2)\n"
      "kb = Input.GetController(0)\n"
      "name, type, guid = kb:GetName(), kb:GetType(), kb:GetGuid()\n"
      "binding = kb:GetBindingName(CONTROLLER_BUTTON_A)\n"
      "noRow = kb:GetBindingName(20)\n"
      "kb:RemapBegin(CONTROLLER_BUTTON_DOWN)\n");
  test::ExpectGlobals(*host_->GetState(), {{"pressed", "true"},
                                           {"down", "false"},
                                           {"menu", "true"},
                                           {"key", "true"},
                                           {"count", "2"},  // the keyboard's two layouts
                                           {"missing", "nil"},
                                           {"name", "Keyboard"},
                                           {"type", "2"},
                                           {"guid", "00000000000000000000000000000000"},
                                           {"binding", "SPACE"},
                                           {"noRow", "nil"}});
  // Space must be gone before Remap looks for a key, or it could be taken in place of Up.
  manager_->EndFrame();
  Press(SDL_SCANCODE_UP);
  // Up already belongs to the up action, so giving it to down empties that row. The sensitivity of
  // 150 is held to 100. The map is saved with the new key, so loading brings it back after the
  // reset.
  Run("result = kb:Remap()\n"
      "up, downKey = kb:GetBindingName(CONTROLLER_BUTTON_UP), kb:GetBindingName(CONTROLLER_BUTTON_DOWN)\n"
      "kb:SetSensitivity(150); kb:SetDeadZone(20)\n"
      "sens, dead, sat = kb:GetSensitivity(), kb:GetDeadZone(), kb:GetSaturation()\n"
      "saved = kb:SaveActionMap()\n"
      "kb:ResetActionMap()\n"
      "reset = kb:GetBindingName(CONTROLLER_BUTTON_UP)\n"
      "loaded = kb:LoadActionMap()\n"
      "again = kb:GetBindingName(CONTROLLER_BUTTON_DOWN)\n"
      "Input.SetTextEntry(TRUE)\n"
      "typing = Input.IsTextEntry()\n");
  test::ExpectGlobals(*host_->GetState(), {{"result", "1"},
                                           {"up", "---"},
                                           {"downKey", "UP"},
                                           {"sens", "100"},
                                           {"dead", "20"},
                                           {"sat", "100"},
                                           {"saved", "true"},
                                           {"reset", "UP"},
                                           {"loaded", "true"},
                                           {"again", "UP"},
                                           {"typing", "true"}});
  EXPECT_TRUE(manager_->IsTextEntry());
}

// A name of 15 characters passes whole; one of 16 is cut to 12 and three dots, 15 again. The GUID
// is printed from the last byte to the first, 0f down to 00.
TEST_F(InputScript, ControllersByIndexShowShortNamesGuidsAndBindings) {
  manager_->AddDevice(std::make_unique<NamedPad>("Fifteen chars!!"));
  manager_->AddDevice(std::make_unique<NamedPad>("Sixteen chars!!!"));
  // The pads come after the keyboard's two layouts.
  Run("count = Input.GetNumControllers()\n"
      "keyboard = ConvertFromWString(Input.GetControllerName(0))\n"
      "second = ConvertFromWString(Input.GetControllerName(1))\n"
      "fifteen = ConvertFromWString(Input.GetControllerName(2))\n"
      "sixteen = ConvertFromWString(Input.GetControllerName(3))\n"
      "type, feedback = Input.GetControllerType(2), Input.GetControllerFeedback(2)\n"
      "guid = Input.GetControllerGuid(2)\n"
      "button = ConvertFromWString(Input.GetButtonName(0, Input.CONTROLLER_BUTTON_A))\n"
      "wheel = Input.CONTROLLER_TYPE_WHEEL\n"
      "Input.RemapBegin(0, CONTROLLER_BUTTON_DOWN)\n");
  test::ExpectGlobals(*host_->GetState(), {{"count", "4"},
                                           {"keyboard", "NO_TEXT"},   // the keyboard's phrase
                                           {"second", "Keyboard 2"},
                                           {"fifteen", "Fifteen chars!!"},
                                           {"sixteen", "Sixteen char..."},
                                           {"type", "3"},
                                           {"feedback", "false"},
                                           {"guid", "0f0e0d0c0b0a09080706050403020100"},
                                           {"button", "SPACE"},
                                           {"wheel", "3"}});
  manager_->EndFrame();
  Press(SDL_SCANCODE_UP);
  // These calls take a controller index where the test before used an object. The reset brings
  // back DOWN, and the load returns the saved UP.
  Run("result = Input.Remap(0, CONTROLLER_BUTTON_DOWN); Input.RemapEnd(0)\n"
      "down = ConvertFromWString(Input.GetButtonName(0, CONTROLLER_BUTTON_DOWN))\n"
      "Input.SetSensitivity(0, 70); Input.SetDeadZone(0, 5)\n"
      "settings = Input.GetSensitivity(0) .. '/' .. Input.GetDeadZone(0)\n"
      "Input.SaveActionMap(0); Input.ResetActionMap(0)\n"
      "reset = ConvertFromWString(Input.GetButtonName(0, CONTROLLER_BUTTON_DOWN))\n"
      "Input.LoadActionMap(0)\n"
      "loaded = ConvertFromWString(Input.GetButtonName(0, CONTROLLER_BUTTON_DOWN))\n");
  test::ExpectGlobals(*host_->GetState(), {{"result", "1"},
                                           {"down", "UP"},
                                           {"settings", "70/5"},
                                           {"reset", "DOWN"},
                                           {"loaded", "UP"}});

  // With four controllers the indexes run from 0 to 3, so 4 and -1 lie just outside on either
  // side. A wrong index raises an error here, where GetController returned nil. The last case
  // names a valid controller so that the check of the action is reached.
  const struct {
    const char* call;
    const char* message;
  } errors[] = {
      {"Input.GetControllerName(4)", "Input.GetControllerName: no controller 4"},
      {"Input.GetControllerGuid(-1)", "Input.GetControllerGuid: no controller -1"},
      {"Input.SaveActionMap('pad')", "Input.SaveActionMap: no controller string"},
      {"Input.GetButtonName(0, 20)", "Input.GetButtonName: no action 20"},
      {"Input.RemapBegin(2, -1)", "Input.RemapBegin: no action -1"},
  };
  // A search and not an equality, as Lua may put the chunk's position before the message.
  for (const auto& e : errors) EXPECT_NE(Error(e.call).find(e.message), std::string::npos) << e.call;
}

}  // namespace
}  // namespace vv
