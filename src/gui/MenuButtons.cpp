/*
 * Gates menu presses through one flag per frame, which BeginFrame must clear.
 */
#include "gui/MenuButtons.h"

#include "app/InputManager.h"

namespace vv {

MenuButtons::MenuButtons()
    : pressed_([](int action) {
        InputManager* input = InputManager::Instance();
        return input && input->IsMenuButtonPressed(action);
      }),
      lastDevice_([] {
        const InputManager* input = InputManager::Instance();
        return input ? input->LastActiveDevice() : 0;
      }) {}

bool MenuButtons::IsMenuButtonPressed(int action) {
  const bool oneAFrame = action >= 0 && action <= 9;
  if (oneAFrame && consumed_) return false;
  // A button that is not pressed leaves the frame's single press free for the next caller; actions
  // from 10 up are not limited at all.
  if (!pressed_ || !pressed_(action)) return false;
  if (oneAFrame) consumed_ = true;
  lastActiveController_ = (lastDevice_ ? lastDevice_() : 0) + 1;
  return true;
}

}  // namespace vv
