// The window manager's events: the pool they come from, the event and
// repost queues, the system handler and the update pass.

#include <algorithm>
#include <cstring>
#include <new>

#include "ui/Root.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

// Calls the global of that name with one string argument, protected.
void CallGlobal(lua_State* L, lua_CFunction error, const char* name, const char* argument, size_t length) {
  if (!L || !name) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, name);
  if (lua_isfunction(L, -1)) {
    lua_pushcfunction(L, error);
    lua_insert(L, -2);
    lua_pushlstring(L, argument, length);
    lua_pcall(L, 1, 0, top + 1);
  }
  lua_settop(L, top);
}

bool IsPointerKind(int kind) { return kind >= kGuiPointer1 && kind <= kGuiPointer5; }

}  // namespace

GuiEvent* WindowManager::NewEvent(int kind, GuiEventValue data1, GuiEventValue data2) {
  // The pool grows by a block, kept in address order, when every record is
  // taken.
  if (liveEvents_.size() == eventCapacity_) {
    eventPool_.GrowSorted();
    eventCapacity_ += kGuiEventsPerBlock;
  }
  auto* event = new (eventPool_.Alloc()) GuiEvent;
  liveEvents_.push_back(event);
  event->kind = kind;
  event->data[0] = data1;
  event->data[1] = data2;
  return event;
}

void WindowManager::FreeEvent(GuiEvent* event) {
  auto at = std::find(liveEvents_.rbegin(), liveEvents_.rend(), event);
  if (at == liveEvents_.rend()) return;   // not a pool record
  liveEvents_.erase(std::next(at).base());
  event->~GuiEvent();
  eventPool_.Free(event);
}

void WindowManager::ReleaseAllEvents() {
  for (GuiEvent* event : liveEvents_) event->~GuiEvent();
  liveEvents_.clear();
  eventPool_.RebuildFreeList();
}

void WindowManager::PostEvent(GuiEvent* event, Window* target, Window* source) {
  if (!event) return;
  event->target = target;
  event->source = source;
  queue_.push_back(event);
}

void WindowManager::PostInputEvent(int flag, int code, int extra) {
  GuiEvent* event = NewEvent(kGuiInputPressed, flag, code);
  event->data[2] = extra;
  PostEvent(event, focus_, nullptr);
}

void WindowManager::SendEvent(Window* source, GuiEvent* event) {
  if (!event) return;
  ++dispatching_;
  Dispatch(*event, source);
  if (--dispatching_ == 0) DeleteRetired();
  // Outside an update pass nothing else frees it.
  if (!updating_) FreeEvent(event);
}

void WindowManager::Dispatch(GuiEvent& event, Window* source) {
  SystemHandler(event);
  if (IsPointerKind(event.kind)) pointer_ = {event.data[0].AsFloat(), event.data[1].AsFloat()};
  Window* to = exclusive_ ? exclusive_ : root_.get();
  if (to) to->HandleEvent(event, source);
}

bool WindowManager::SystemHandler(GuiEvent& event) {
  switch (event.kind) {
    case kGuiExecuteAction:
      if (Window* window = event.data[0].AsWindow()) {
        const char* key = window->Name();
        CallGlobal(state_, scriptError_, "ExecuteAction", key, std::strlen(key));
      }
      return true;
    case kGuiCallGlobal:
      if (!event.argument.empty())
        CallGlobal(state_, scriptError_, event.text.c_str(), event.argument.data(), event.argument.size());
      return true;
    case kGuiValue:
      return true;
    case kGuiStatusText11:
    case kGuiStatusText:
      statusText_ = event.text;
      return true;
    case kGuiQuitMenu:
      QuitMenu(event.data[0].AsInt());
      return true;
    case kGuiHoverSound:
    case kGuiClickSound:
      if (sound_) {
        const float arguments[2] = {event.kind == kGuiHoverSound ? 1.0f : 0.0f, 0.0f};
        sound_(arguments, event.data[0].AsWindow(), soundUser_);
      }
      return true;
    default:
      return false;
  }
}

void WindowManager::RepostCurrentEvent() {
  if (current_) reposts_.push_back(new GuiEvent(*current_));
}

void WindowManager::Update() {
  if (!menuActive_ || updating_) return;
  clock_.Update();
  textEffects_.SetClock(GetTime());
  updating_ = true;
  ++dispatching_;
  // Events posted while this runs join the queue and are processed in this
  // pass; the queue grows as needed.
  while (queueHead_ < queue_.size()) {
    GuiEvent* event = queue_[queueHead_++];
    current_ = event;
    if (event->target) event->target->HandleEvent(*event, event->source);
    else Dispatch(*event, event->source);
  }
  current_ = nullptr;
  if (--dispatching_ == 0) DeleteRetired();
  queue_.clear();
  queueHead_ = 0;
  // Every record goes back to the pool at once, in address order.
  ReleaseAllEvents();
  updating_ = false;
  // Reposted events wait for the next update.
  std::vector<GuiEvent*> reposts;
  reposts.swap(reposts_);
  for (GuiEvent* copy : reposts) {
    GuiEvent* event = NewEvent(copy->kind);
    *event = *copy;
    queue_.push_back(event);
    delete copy;
  }
}

}  // namespace vv
