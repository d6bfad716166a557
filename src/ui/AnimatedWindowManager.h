#pragma once

// Moves, resizes and fades windows, and drives script values, over time on
// one of three easing curves. Stepped by a period-0 timer of the message
// queue, so animations run on the game's own clock; an animation that ends
// posts EVENT_MENU_ANIMATION_FINISHED (3044) with its kind as argument and
// its target's handle as data word (when more end at once than the queue
// has room for, the rest end in the steps after, each with its message).
// The last one constructed serves the
// script functions (AnimatedWindowScript.h). Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "core/MessageIds.h"
#include "script/Lua.h"
#include "ui/AnimationTarget.h"

namespace vv {

class MessageQueue;
struct Message;

// Animation kinds.
enum AnimationKind : int {
  kAnimatePosition = 1,
  kAnimateSize = 2,
  kAnimateAlpha = 3,
  kAnimateValue = 4,
  // Native callers only: the four channels of an ARGB colour, each eased on
  // its own and rounded.
  kAnimateColour = 5,
};

// Easing curves.
enum AnimationEasing : int {
  kEaseLinear = 0,
  kEasePow = 1,
  kEaseLoop = 2,
};

inline constexpr int32_t kAnimationFinishedMessage = msg::kAnimationFinished;

// The share f of the way at t = elapsed / duration; whether the animation
// has finished.
float EaseAnimation(int easing, float t, bool* finished);

class AnimatedWindowManager {
 public:
  // Adds its timer to the queue (none for null: the owner steps it) and
  // becomes the current manager. When the queue has no timer left it says
  // so on stderr under its name, since its animations would never step.
  explicit AnimatedWindowManager(MessageQueue* queue, std::string name = "animated-window manager");
  ~AnimatedWindowManager();
  AnimatedWindowManager(const AnimatedWindowManager&) = delete;
  AnimatedWindowManager& operator=(const AnimatedWindowManager&) = delete;

  // The last manager constructed and not destroyed since.
  static AnimatedWindowManager* Current();

  // The entry of the same target and kind is reused (a pending removal is
  // cancelled), otherwise one is appended; either way it gets a new handle,
  // the kind, easing and ownership, and zero times and values. Entries
  // grow as needed. An owned target is deleted with its entry.
  int Add(AnimationTarget* target, int kind, int easing, bool owns);
  // First components only; the start is applied at once for alpha and
  // value.
  void SetScalarAnimation(int handle, float start, float end, float duration);
  // The start is applied at once for position, size and alpha (x).
  void SetVectorAnimation(int handle, GuiPoint end, GuiPoint start, float duration);
  // From one ARGB colour to another, channel by channel; the start colour
  // is applied at once.
  void SetColourAnimation(int handle, uint32_t start, uint32_t end, float duration);
  // Seconds before the run starts (the start value shows meanwhile).
  void SetDelay(int handle, float seconds);
  // Every entry of the target, of the kind or of any kind for 0.
  void RemoveAnimations(int kind, AnimationTarget* target);
  // Every entry of the target and kind of the entry with the handle; false
  // when none has it.
  bool RemoveLikeHandle(int handle);
  bool IsActive(int handle) const;
  // Whether any live entry animates the target.
  bool Animates(const AnimationTarget* target) const;
  AnimationTarget* TargetOf(int handle) const;
  int Count() const;
  // Whether the queue's timer steps it (false without a queue, or when the
  // queue had no timer left).
  bool HasTimer() const { return timer_ != 0; }
  void Step(int32_t ms);

  // The error function of the script targets' calls.
  lua_CFunction ScriptErrorFunction() const { return scriptError_; }
  void SetScriptErrorFunction(lua_CFunction function) { scriptError_ = function; }

 private:
  struct Entry {
    bool started = false;
    bool removed = false;   // marked: taken out after the step under way
    bool ended = false;     // run over; its message waits for room on the queue
    int easing = kEaseLinear;
    int handle = 0;
    int kind = 0;
    bool owns = false;
    float elapsed = 0, delay = 0, duration = 0;
    float start[4] = {}, end[4] = {}, current[4] = {};
    AnimationTarget* target = nullptr;
  };
  static void OnTimer(const Message& message, void* user);
  Entry* Find(int handle);
  const Entry* Find(int handle) const;
  void Apply(const Entry& entry, const float values[4]);
  // Takes out the marked entries unless a step is under way.
  void Sweep();
  void Release(Entry& entry);
  // Posts the entry's finished message and marks it for removal; false,
  // leaving it waiting, while the queue has no room to spare.
  bool Finish(Entry& entry);

  MessageQueue* queue_;
  int32_t timer_ = 0;
  int nextHandle_ = 0;
  int stepping_ = 0;
  std::vector<Entry> entries_;
  lua_CFunction scriptError_;
};

}  // namespace vv
