#pragma once

// The game's own in-game flow installed for a test, with a pad whose menu
// buttons answer the in-race menus as a player would: once a menu offers
// an item and stands still for input, the item is selected and START is
// pressed for the next frame. Frames are the test's own.

#include <memory>

#include "MenuPad.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "game/GameInGameFlow.h"
#include "hud/InGameFlow.h"
#include "hud/InGameMenu.h"

namespace vv::test {

class InGameMenuPlayer {
 public:
  InGameMenuPlayer() {
    input_ = InputManager::Acquire();
    auto pad = std::make_unique<MenuPad>();
    pad_ = pad.get();
    input_->AddDevice(std::move(pad));
    GameInGameFlow::Install<InGameFlow>();
  }
  ~InGameMenuPlayer() {
    while (GameInGameFlow::References() > 0) GameInGameFlow::Release();
    GameInGameFlow::Install(nullptr);
    InputManager::Release();
  }
  InGameMenuPlayer(const InGameMenuPlayer&) = delete;
  InGameMenuPlayer& operator=(const InGameMenuPlayer&) = delete;

  // The index of the item that posts `messageId` while the menu is up,
  // its items shown and settled; -1 otherwise.
  static int Offered(int32_t messageId) {
    const InGameFlow* flow = InGameFlow::Current();
    const InGameMenu& menu = InGameMenu::Instance();
    if (!flow || !flow->menuShown || !menu.itemsShown || menu.pendingPageWindow) return -1;
    for (int i = 0; i < menu.count; ++i)
      if (menu.items[i].messageId == messageId) return i;
    return -1;
  }
  // Before a frame: chooses the item when it is offered (START held for
  // that frame only); whether it did.
  bool Choose(int32_t messageId) {
    pad_->pressed.clear();
    const int item = Offered(messageId);
    if (item < 0) return false;
    InGameMenu::Instance().selected = item;
    pad_->pressed = {kButtonStart};
    return true;
  }
  // The button held for the next frame only (none after the frame that
  // calls Release).
  void Press(int button) { pad_->pressed = {button}; }
  void ReleaseButtons() { pad_->pressed.clear(); }

 private:
  InputManager* input_ = nullptr;
  MenuPad* pad_ = nullptr;
};

}  // namespace vv::test
