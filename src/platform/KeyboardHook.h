#pragma once

// The program's keyboard hook: every keyboard event SDL queues on the main
// thread (during the message pump) is shown to the hook's sink before the
// pump's caller sees it, so the input code needs no help from whoever drains
// the queue. Key events arrive as key messages with their virtual key and
// flags word; typed text arrives as UTF-16 units.

#include <cstddef>

#include "platform/VirtualKeys.h"

namespace vv::platform {

class KeyboardSink {
 public:
  virtual ~KeyboardSink() = default;
  virtual void OnKeyMessage(const KeyMessage& message) = 0;
  virtual void OnText(const char16_t* units, size_t count) = 0;
};

class KeyboardHook {
 public:
  KeyboardHook() = default;
  ~KeyboardHook() { Remove(); }
  KeyboardHook(const KeyboardHook&) = delete;
  KeyboardHook& operator=(const KeyboardHook&) = delete;

  // Starts SDL's event queue and watches it; false when SDL cannot start it.
  bool Install(KeyboardSink* sink);
  void Remove();
  bool IsInstalled() const { return sink_ != nullptr; }

  // Shows one event to a sink as the hook does: SDL_KEYDOWN and SDL_KEYUP
  // of keys with a virtual key, and SDL_TEXTINPUT; other events are ignored.
  static void Dispatch(KeyboardSink& sink, const SDL_Event& event);

  // Asks SDL for text events (on while a text field has the focus) where a
  // video system runs.
  static void EnableTextInput(bool on);

 private:
  static int Watch(void* user, SDL_Event* event);
  KeyboardSink* sink_ = nullptr;
};

}  // namespace vv::platform
