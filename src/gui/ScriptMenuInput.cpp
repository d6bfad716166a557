// The script menu's answers to input, its moves, choosing and going back,
// and the per-frame update of pulses, timers, travel and the buttons'
// show and hide.

#include <algorithm>
#include <cmath>

#include "gui/ScriptMenu.h"
#include "gui/ScriptMenuItem.h"
#include "ui/Frame.h"
#include "ui/GuiEvent.h"
#include "ui/SimpleButton.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

// Button show and hide, and items travelling to their places, take 0.3 s.
constexpr float kPerAnimationSecond = 3.3333333f;
constexpr float kQuarterTurn = 1.5707964f;

float EaseOut(float f) { return 1 - (1 - f) * (1 - f); }

}  // namespace

int ScriptMenu::OnItemInput(const float* arguments, Window*, void* user) {
  auto* self = static_cast<ScriptMenu*>(user);
  if (!self->loaded_ || self->hiding_) return 0;
  // Going back is kept while the buttons come or the items slide, and made
  // once the page stands.
  if (int(arguments[0]) == kGuiButtonSelect) {
    self->pendingCommand_ = 2;
    return 1;
  }
  // Refused while the buttons come, so the input goes on elsewhere.
  if (self->animating_) return 0;
  switch (int(arguments[0])) {
    case kGuiButtonX:
      if (!self->moving_) self->CallTable("buttonPressed", {2, double(self->active_)});
      break;
    case kGuiButtonUp:
      self->PlaySound(kMenuSoundMove);
      self->MoveVertical(-1);
      break;
    case kGuiButtonDown:
      self->PlaySound(kMenuSoundMove);
      self->MoveVertical(1);
      break;
    case kGuiButtonLeft:
      self->PlaySound(kMenuSoundMove);
      self->Post(kMenuLeftAction);
      self->MoveSideways(-1);
      break;
    case kGuiButtonRight:
      self->PlaySound(kMenuSoundMove);
      self->Post(kMenuRightAction);
      self->MoveSideways(1);
      break;
    default:
      break;
  }
  return 1;
}

int ScriptMenu::OnItemAction(const float*, Window*, void* user) {
  auto* self = static_cast<ScriptMenu*>(user);
  if (!self->loaded_ || self->hiding_ || self->items_.empty()) return 0;
  if (self->items_[size_t(self->active_)]->isStatic) return 0;
  // A choice pressed while the items slide or the buttons come is made on
  // the item it was pressed on, once the page stands.
  self->pendingCommand_ = 1;
  return 1;
}

void ScriptMenu::SetActiveItem(int index, int choice) {
  if (items_.empty()) return;
  index = std::clamp(index, 0, ItemCount() - 1);
  // A column with visible rows scrolls from where it stands (Layout).
  if (numVisible_ <= 0) firstVisible_ = std::max(0, index - 13);
  moving_ = false;
  Item* item = items_[size_t(index)];
  if (item->choice && choice >= 0 && choice != item->choiceNumber - 1) {
    Item* pick = item;
    while (pick->previousChoice) pick = pick->previousChoice;
    for (int c = 0; c < choice && pick->next; ++c) pick = pick->next;
    if (pick != item) ShowChoice(index, pick);
    item = pick;
  }
  pendingHelp_ = item->label;
  helpChanged_ = true;
  helpTime_ = clock_;
  item->changed = true;
  active_ = index;
  if (Window* button = Alive(item->button, item->buttonHandle)) {
    button->SetSelectedChild(nullptr);
    if (WindowManager* manager = Manager()) manager->SetFocus(button);
  }
  Layout();
}

void ScriptMenu::SwitchButtonText(const std::u16string& text) {
  pendingHelp_ = text;
  helpChanged_ = true;
  helpTime_ = clock_;
  if (WindowManager* manager = Manager()) manager->TextEffects().StartEffect(textEffect_);
}

void ScriptMenu::ShowChoice(int index, Item* choice) {
  Item* old = items_[size_t(index)];
  choice->index = old->index;
  choice->position = old->position;
  choice->previous = old->previous;
  choice->target = old->target;
  choice->alpha = old->alpha;
  Window* frame = Alive(buttonFrame_, buttonFrameHandle_);
  auto* oldButton = static_cast<SimpleButton*>(Alive(old->button, old->buttonHandle));
  auto* newButton = static_cast<SimpleButton*>(Alive(choice->button, choice->buttonHandle));
  if (oldButton && frame && oldButton->Parent() == frame) frame->RemoveChild(oldButton);
  if (newButton) {
    if (oldButton) newButton->SetAlpha(oldButton->ButtonAlpha());
    if (frame) frame->AddChild(newButton);
  }
  items_[size_t(index)] = choice;
}

void ScriptMenu::ChangedActive(int old) {
  if (active_ == old || items_.empty()) return;
  CallTable("buttonChange", {double(old + 1), double(active_ + 1), 0});
  if (active_ < ItemCount()) CallElement(items_[size_t(active_)], 5);
}

void ScriptMenu::MoveVertical(int step) {
  if (orientation_ != kMenuVertical) {
    CallTable(step < 0 ? "moveUp" : "moveDown", {});
    return;
  }
  if (active_ + step < 0 || active_ + step >= ItemCount()) return;
  CallElement(items_[size_t(active_)], 6);
  // The script may have reloaded or emptied the menu meanwhile.
  const int old = active_, next = active_ + step;
  if (!loaded_ || next < 0 || next >= ItemCount()) return;
  std::vector<GuiPoint> from;
  for (const Item* item : items_) from.push_back(item->position);
  SetActiveItem(next, -1);
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->position = items_[i]->previous = from[i];
  moving_ = true;
  moveStart_ = clock_;
  ChangedActive(old);
}

void ScriptMenu::MoveSideways(int step) {
  const char* scriptMove = step < 0 ? "moveLeft" : "moveRight";
  if (items_.empty()) {
    CallTable(scriptMove, {});
    return;
  }
  Item* item = items_[size_t(active_)];
  if (item->choice) {
    // The choices go round at both ends: a page that shows the value in
    // force as its first choice (the lobby's settings) would otherwise
    // leave Left dead there.
    Item* to = step < 0 ? item->previousChoice : item->next;
    if (!to) {
      to = item;
      while (Item* further = step < 0 ? to->next : to->previousChoice) to = further;
    }
    if (to == item) return;
    SetActiveItem(active_, to->choiceNumber - 1);
    CallTable("buttonChange", {double(active_ + 1), double(active_ + 1), double(to->choiceNumber)});
    return;
  }
  if (orientation_ == kMenuVertical) {
    CallTable(scriptMove, {});
    return;
  }
  CallElement(item, 6);
  const int count = ItemCount(), old = active_;
  if (!loaded_ || count == 0 || old >= count) return;
  for (Item* each : items_) each->target = each->previous = each->position;
  SetActiveItem((old + step + count) % count, -1);
  moving_ = true;
  moveStart_ = clock_;
  ChangedActive(old);
}

void ScriptMenu::Choose() {
  if (items_.empty()) return;
  const Item* item = items_[size_t(active_)];
  lua_State* L = tableState_;
  bool chosen = false;
  if (PushEntry(item)) {
    lua_rawgeti(L, -1, 2);
    chosen = lua_isfunction(L, -1);
    lua_pop(L, 2);
  }
  if (!chosen) return;
  // The owner may load another menu into this one when told; the choice
  // then belongs to a menu that is gone.
  const int loads = resets_;
  PlaySound(kMenuSoundSelect);
  Post(kMenuItemChosen);
  if (resets_ == loads) CallElement(item, 2);
}

void ScriptMenu::Back() {
  bool hasBack = false;
  if (PushTable()) {
    lua_getfield(tableState_, -1, "back");
    hasBack = lua_isfunction(tableState_, -1);
    lua_pop(tableState_, 2);
  }
  if (!hasBack) {
    PlaySound(kMenuSoundError);
    return;
  }
  const int loads = resets_;
  PlaySound(kMenuSoundBack);
  Post(kMenuBack);
  if (resets_ == loads) CallTable("back", {});
}

void ScriptMenu::Update(float clock, float elapsed) {
  if (tableRef_ == LUA_NOREF) return;
  if (pendingStartShow_) {
    pendingStartShow_ = false;
    CallTable("startshow", {});
  }
  if (pendingStartHide_) {
    pendingStartHide_ = false;
    CallTable("starthide", {});
  }
  CallTable("update", {clock});
  if (loaded_) {
    const int command = moving_ || animating_ ? 0 : pendingCommand_;
    if (command) pendingCommand_ = 0;
    if (command == 1) Choose();
    else if (command == 2) Back();
    for (size_t i = 0; i < items_.size(); ++i) {
      Item* item = items_[i];
      const bool active = int(i) == active_;
      if (item->changed) {
        item->changeTime = clock;
        item->changed = false;
      }
      item->alpha = active && !item->isStatic ? 0.8f + 0.2f * std::cos(clock * 6 - kQuarterTurn) : 1.0f;
      if (item->glowResource) {
        item->alpha = 1;
        item->glow = active ? 1 - (std::cos(clock * 5 - kQuarterTurn) + 1) * 0.5f : 0.0f;
      }
    }
  }
  if (titleTimerOn_ && (clock - titleStart_) * kPerAnimationSecond >= 1) {
    titleTimerOn_ = false;
    Post(kMenuTitleTimerDone);
  }
  if (introOn_) {
    const float e = std::min(clock - introStart_, 1.0f);
    introValue_ = 1 - std::pow(1 - e, 4.0f);
    if (e >= 1) introOn_ = false;
  }
  clock_ = clock;

  // Items travel from where they were to their places in the column.
  if (moving_) {
    const float f = std::clamp((clock - moveStart_) * kPerAnimationSecond, 0.0f, 1.0f);
    for (Item* item : items_) {
      const float e = EaseOut(f);
      item->position = {item->previous.x + e * (item->target.x - item->previous.x),
                        item->previous.y + e * (item->target.y - item->previous.y)};
      if (Window* button = Alive(item->button, item->buttonHandle)) button->SetPosition(item->position);
    }
    if (f >= 1) moving_ = false;
  }

  if (animating_) {
    animTime_ += elapsed;
    const float f = std::min(animTime_ * kPerAnimationSecond, 1.0f);
    for (Item* item : items_)
      if (Window* button = Alive(item->button, item->buttonHandle)) button->SetAlpha(hiding_ ? 1 - f : f);
    if (f >= 1) {
      animating_ = false;
      if (notify_ && hiding_) {
        Post(kMenuButtonsHidden);
      } else if (notify_) {
        pendingStartShow_ = true;
        Post(kMenuButtonsShown);
      }
    }
    const float e = EaseOut(f);
    if (Window* buttons = Alive(buttonFrame_, buttonFrameHandle_))
      buttons->SetPosition(animStart_.x + e * (animEnd_.x - animStart_.x),
                           animStart_.y + e * (animEnd_.y - animStart_.y));
  }
}

}  // namespace vv
