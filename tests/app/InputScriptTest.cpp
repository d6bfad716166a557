#include <gtest/gtest.h>

#include "HostTestUtil.h"
#include "InputTestUtil.h"
#include "app/InputScript.h"

namespace vv {
namespace {

class InputScript : public test::InputTest {
 protected:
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

  ScriptHost* host_ = nullptr;
};

TEST_F(InputScript, Constants) {
  Run("a, rt, wheel, err, stick = CONTROLLER_BUTTON_A, CONTROLLER_BUTTON_RIGHT_TRIGGER, "
      "CONTROLLER_TYPE_WHEEL, CONTROLLER_REMAP_ERROR, CONTROLLER_RIGHT_STICK");
  test::ExpectGlobals(*host_->GetState(), {{"a", "0"}, {"rt", "19"}, {"wheel", "3"}, {"err", "-1"}, {"stick", "20"}});
}

TEST_F(InputScript, ScriptsQueryActionsAndRemapTheKeyboard) {
  Press(SDL_SCANCODE_SPACE);
  Run("pressed = Input.WasActionPressed(CONTROLLER_BUTTON_A)\n"
      "down = Input.IsActionDown(CONTROLLER_BUTTON_A)\n"
      "menu = Input.IsMenuButtonPressed(CONTROLLER_BUTTON_A)\n"
      "key = Input.WasKeyPressed(32)\n"
      "count = Input.GetNumControllers()\n"
      "missing = Input.GetController(1)\n"
      "kb = Input.GetController(0)\n"
      "name, type, guid = kb:GetName(), kb:GetType(), kb:GetGuid()\n"
      "binding = kb:GetBindingName(CONTROLLER_BUTTON_A)\n"
      "noRow = kb:GetBindingName(20)\n"
      "kb:RemapBegin(CONTROLLER_BUTTON_DOWN)\n");
  test::ExpectGlobals(*host_->GetState(), {{"pressed", "true"},
                                           {"down", "false"},
                                           {"menu", "true"},
                                           {"key", "true"},
                                           {"count", "1"},
                                           {"missing", "nil"},
                                           {"name", "Keyboard"},
                                           {"type", "2"},
                                           {"guid", "00000000000000000000000000000000"},
                                           {"binding", "SPACE"},
                                           {"noRow", "nil"}});
  manager_->EndFrame();
  Press(SDL_SCANCODE_UP);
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

}  // namespace
}  // namespace vv
