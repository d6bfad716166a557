// The front end's menus: entering one into the spare script-menu widget,
// the six steps that switch from the menu on screen to it, the widgets'
// animation events passed on to the scripts, and the keys and pad buttons
// that become menu actions.

#include <algorithm>
#include <iterator>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "gui/FrontEnd.h"
#include "gui/ScriptMenu.h"
#include "script/FrontEndHooks.h"
#include "ui/GuiEvent.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

// Keys and the menu actions they give, in the order they are read.
constexpr struct {
  int key;
  int action;
} kMenuKeys[] = {
    {46, kGuiButtonX},       // Delete
    {13, kGuiButtonStart},   // Enter
    {27, kGuiButtonSelect},  // Escape
    {38, kGuiButtonUp},      {40, kGuiButtonDown}, {37, kGuiButtonLeft}, {39, kGuiButtonRight},
};

bool IsMove(int action) {
  return action == kGuiButtonUp || action == kGuiButtonDown || action == kGuiButtonLeft || action == kGuiButtonRight;
}

int MenuActionOfKey(uint8_t key) {
  for (const auto& each : kMenuKeys)
    if (each.key == key) return each.action;
  return -1;
}

// The keyboard's menu presses since the last frame, in the order pressed.
template <class F>
void ForEachKeyPress(F&& act) {
  uint8_t keys[64];
  const int count = KeyboardController::PressesInOrder(keys, int(std::size(keys)));
  for (int i = 0; i < count; ++i)
    if (const int action = MenuActionOfKey(keys[i]); action >= 0) act(action);
}

// The pads give the same actions, each from its own buttons only (a pad
// answers for the keyboard's keys too).
template <class F>
void ForEachPadPress(F&& act) {
  InputManager* input = InputManager::Instance();
  if (!input) return;
  for (int i = 0; i < input->DeviceCount(); ++i) {
    InputController* device = input->Device(i);
    if (!device || device->Type() == kControllerTypeKeyboard) continue;
    for (const auto& key : kMenuKeys)
      if (device->OwnMenuButtonPressed(key.action)) act(key.action);
  }
}

Message MenuMessage(int32_t id, int32_t argument, MessageData data = {}) {
  Message m;
  m.id = id;
  m.argument = argument;
  m.data = data;
  m.SetCategory();
  return m;
}

void Send(int32_t id, int32_t argument) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->Send(MenuMessage(id, argument));
}

void Post(int32_t id, int32_t argument, MessageData data = {}) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->Post(MenuMessage(id, argument, data));
}

}  // namespace

void FrontEnd::PublishMenuContext() {
  if (current_) MenuContexts::Set(0, int(current_->ContextId()));
  else MenuContexts::Clear(0);
}

void FrontEnd::EnterMenu(const char* name) {
  if (switching_ || !name || !next_) return;
  if (!next_->Load(name)) return;
  BeginMenuSwitch();
  // The posted message points at a copy that outlives its delivery.
  std::string& kept = enteredNames_[size_t(enteredNameNext_)];
  enteredNameNext_ = (enteredNameNext_ + 1) % int(std::size(enteredNames_));
  kept = name;
  Post(EVENT_MENU_MENUENTERED, 0, MessageData::Pointer(kept.c_str()));
}

void FrontEnd::BeginMenuSwitch() {
  if (current_) {
    switching_ = true;
    step_ = 1;
    return;
  }
  // The first menu after the start fades in without the steps.
  current_ = next_;
  nextIndex_ ^= 1;
  next_ = menus_[nextIndex_].get();
  PublishMenuContext();
  if (manager_) manager_->LoadResources();
  StartTextureGroupLoading();
  LoadNextTexture(true);
  current_->SetClock(clock_);
  current_->Activate();
  current_->Show();
  current_->ShowButtons(true);
  current_->SetActiveItem(current_->ActiveItem(), -1);
  SwitchHelpBar(false);
  FadeFromBlack();
}

void FrontEnd::StepMenuSwitch() {
  if (!switching_ || !current_) return;
  switch (step_) {
    case 1:
      // A video shown with nothing else asked for hides while the menus
      // change.
      backgrounds_->HideVideoForSwitch();
      current_->HideButtons(true);
      helpBar_.StartFadeOut();
      step_ = 2;
      break;
    case 2:
      if (current_->IsButtonAnimationRunning()) break;
      current_->Hide();
      step_ = 3;
      break;
    case 3:
      if (fading_ || (!ignoreCarState_ && scene_.CarOnItsWay())) break;
      step_ = 4;
      break;
    case 4: {
      ScriptMenu* old = current_;
      current_ = next_;
      next_ = old;
      nextIndex_ ^= 1;
      Send(EVENT_MENU_MENUCONTEXT_DESTROYED, int32_t(old->ContextId()));
      old->Deactivate();
      old->Reset();
      if (manager_) manager_->LoadResources();
      LoadNextTexture(true);
      Send(msg::kResetTimer, 0);
      PublishMenuContext();
      current_->SetClock(clock_);
      current_->Activate();
      SwitchHelpBar(true);
      ignoreCarState_ = false;
      step_ = 5;
      break;
    }
    case 5:
      if (fading_ || !backgrounds_->Settled()) break;
      current_->Show();
      current_->ShowButtons(true);
      step_ = 6;
      break;
    case 6:
      if (current_->IsButtonAnimationRunning()) break;
      step_ = 0;
      switching_ = false;
      break;
    default:
      step_ = 0;
      switching_ = false;
      break;
  }
}

void FrontEnd::OnMenuEvent(ScriptMenu* menu, int kind, int, void* user) {
  auto* self = static_cast<FrontEnd*>(user);
  const MessageData reference = MessageData::Int(menu ? menu->ScriptReference() : 0);
  switch (kind) {
    case kMenuButtonsShowing:
      Post(EVENT_MENU_TRIGGER_REF, 8, reference);
      break;
    case kMenuButtonsShown:
      Post(EVENT_MENU_TRIGGER_REF, 9, reference);
      break;
    case kMenuButtonsHiding:
      Post(EVENT_MENU_TRIGGER_REF, 6, reference);
      break;
    case kMenuButtonsHidden:
      Post(EVENT_MENU_TRIGGER_REF, 7, reference);
      break;
    case 8:
      self->SwitchHelpBar(true);
      break;
    case 9:
      self->helpBar_.StartFadeOut();
      break;
    default:
      break;
  }
}

// A switch lasts while the old page's items go and the new page's come
// in. A press meanwhile (a move, Enter, Escape, Delete) is kept for the
// page that comes and reaches it once it stands, in the order pressed, so
// that a player who knows the menus is not slowed by them. A choice is
// made on the page as it stands: the presses after it wait until the menu
// has acted on it (it may change the page), so each press acts once.
void FrontEnd::MapMenuAction(int action) {
  // A press while the attract covers the screen is the attract's (it ends
  // it), never kept for the page.
  if (backgrounds_ && backgrounds_->AttractActive()) {
    if (!switching_) PostMenuAction(action);
    return;
  }
  if (switching_ || heldCount_ > 0 || ChoiceWaiting()) {
    // Behind a press held over a switch, a press is for the page too.
    const bool afterChoice = !switching_ && (heldCount_ == 0 || held_[heldCount_ - 1].afterChoice);
    if (heldCount_ < int(std::size(held_))) held_[heldCount_++] = {action, afterChoice};
    return;
  }
  PostMenuAction(action);
}

void FrontEnd::PostMenuAction(int action) {
  manager_->PostInputEvent(0, action, 0);
  if (!IsMove(action)) choicePosted_ = true;
}

bool FrontEnd::ChoiceWaiting() const { return choicePosted_ || (current_ && current_->ChoiceWaiting()); }

void FrontEnd::ReleaseHeldPresses() {
  choicePosted_ = false;
  if (!manager_ || switching_) return;
  int released = 0;
  while (released < heldCount_ && !ChoiceWaiting()) PostMenuAction(held_[released++].action);
  std::copy(held_ + released, held_ + heldCount_, held_);
  heldCount_ -= released;
}

void FrontEnd::MapKeyboardToMenu() {
  if (!manager_) return;
  ReleaseHeldPresses();
  ForEachKeyPress([this](int action) { MapMenuAction(action); });
}

void FrontEnd::KeepPressesForDialog() {
  // Presses held over a switch were for the page, not for a box that
  // opened on it; those made after the choice that opened it answer it.
  for (int i = 0; i < heldCount_; ++i)
    if (held_[i].afterChoice) dialog_.Keep(held_[i].action);
  heldCount_ = 0;
  // The box takes no press while it fades in: one made meanwhile waits for
  // it instead of being lost (at a low frame rate the fade is a frame or
  // two, and a quick Enter falls in it).
  if (!dialog_.IsOpen() || !dialog_.IsAnimating() || dialog_.IsClosing()) return;
  const auto keep = [this](int action) { dialog_.Keep(action); };
  ForEachKeyPress(keep);
  ForEachPadPress(keep);
}

void FrontEnd::MapControllersToMenu() {
  if (!manager_) return;
  // The keyboard's keys came above.
  ForEachPadPress([this](int action) { MapMenuAction(action); });
}

}  // namespace vv
