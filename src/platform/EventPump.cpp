/*
 * Turns SDL's event records into the program's own Event. Poll and Wait each take one record from
 * SDL's queue and pass it through Translate, which fills only the fields that belong to the
 * event's type and leaves the rest at their defaults.
 */
#include "platform/EventPump.h"

#include <SDL.h>

#include <algorithm>
#include <string>

#include "core/Utf8.h"

namespace vv::platform {

namespace {

WindowChange WindowChangeOf(uint8_t event) {
  switch (event) {
    case SDL_WINDOWEVENT_SHOWN: return WindowChange::kShown;
    case SDL_WINDOWEVENT_HIDDEN: return WindowChange::kHidden;
    case SDL_WINDOWEVENT_MINIMIZED: return WindowChange::kMinimized;
    case SDL_WINDOWEVENT_MAXIMIZED: return WindowChange::kMaximized;
    case SDL_WINDOWEVENT_RESTORED: return WindowChange::kRestored;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return WindowChange::kFocusGained;
    case SDL_WINDOWEVENT_FOCUS_LOST: return WindowChange::kFocusLost;
    case SDL_WINDOWEVENT_ENTER: return WindowChange::kEnter;
    case SDL_WINDOWEVENT_CLOSE: return WindowChange::kClose;
    default: return WindowChange::kOther;
  }
}

MouseButton ButtonOf(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::kLeft;
    case SDL_BUTTON_MIDDLE: return MouseButton::kMiddle;
    case SDL_BUTTON_RIGHT: return MouseButton::kRight;
    default: return MouseButton::kOther;
  }
}

Event Translate(const SDL_Event& e) {
  Event out;
  switch (e.type) {
    case SDL_QUIT:
      out.type = Event::kQuit;
      break;
    case SDL_WINDOWEVENT:
      out.type = Event::kWindow;
      out.window = WindowChangeOf(e.window.event);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Keys without a virtual-key code stay kOther.
      if (TranslateKeyEvent(e, &out.key)) {
        // TranslateKeyEvent has already filled the key; the type is set only on its success, so a
        // reader that checks the type first never uses an untranslated key.
        out.type = e.type == SDL_KEYDOWN ? Event::kKeyDown : Event::kKeyUp;
        out.shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
      }
      break;
    case SDL_TEXTINPUT: {
      std::u16string units;
      AppendUtf16FromUtf8(units, e.text.text);
      out.type = Event::kText;
      // The cap keeps the copy inside the array. No terminator is added, so readers must go by
      // textLength.
      out.textLength = uint8_t(std::min(units.size(), Event::kTextCapacity));
      std::copy_n(units.begin(), out.textLength, out.text);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out.type = e.type == SDL_MOUSEBUTTONDOWN ? Event::kMouseDown : Event::kMouseUp;
      out.button = ButtonOf(e.button.button);
      out.x = e.button.x;
      out.y = e.button.y;
      break;
    case SDL_MOUSEMOTION:
      out.type = Event::kMouseMove;
      out.x = e.motion.x;
      out.y = e.motion.y;
      break;
    default:
      break;
  }
  // Unhandled events come back as kOther and still count as an event, so a loop on Poll does not
  // stop early at one.
  return out;
}

}  // namespace

// On false, *out is left untouched.
bool EventPump::Poll(Event* out) {
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return false;
  *out = Translate(e);
  return true;
}

bool EventPump::Wait(Event* out, int timeoutMs) {
  SDL_Event e;
  // Both SDL calls return 0 for failure, and the timed one also when time runs out. A timeout of 0
  // only checks the queue.
  if (!(timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs))) return false;
  *out = Translate(e);
  return true;
}

}  // namespace vv::platform
