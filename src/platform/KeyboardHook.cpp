/*
 * Passes SDL keyboard events to a sink from an event watch. Install and Remove pair the watch with
 * one reference on SDL's event subsystem, and Watch hands each event to Dispatch, which sorts text
 * from keys. The sink is not owned and must outlive the installation.
 */
#include "platform/KeyboardHook.h"

#include <SDL.h>

#include <string>

#include "core/Utf8.h"

namespace vv::platform {

bool KeyboardHook::Install(KeyboardSink* sink) {
  if (sink_) Remove();
  if (!sink || SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
  sink_ = sink;
  SDL_AddEventWatch(&KeyboardHook::Watch, this);
  return true;
}

void KeyboardHook::Remove() {
  if (!sink_) return;
  SDL_DelEventWatch(&KeyboardHook::Watch, this);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  sink_ = nullptr;
}

int KeyboardHook::Watch(void* user, SDL_Event* event) {
  auto* hook = static_cast<KeyboardHook*>(user);
  if (hook->sink_) Dispatch(*hook->sink_, *event);
  // SDL ignores a watch's result, so the event stays queued for the pump's caller.
  return 1;
}

void KeyboardHook::Dispatch(KeyboardSink& sink, const SDL_Event& event) {
  if (event.type == SDL_TEXTINPUT) {
    std::u16string units;
    AppendUtf16FromUtf8(units, event.text.text);
    if (!units.empty()) sink.OnText(units.data(), units.size());
    return;
  }
  KeyMessage message;
  if (TranslateKeyEvent(event, &message)) sink.OnKeyMessage(message);
}

void KeyboardHook::EnableTextInput(bool on) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (on)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

}  // namespace vv::platform
