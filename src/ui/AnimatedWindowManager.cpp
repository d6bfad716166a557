/*
 * Moves properties of animation targets from a start to an end value over time. Add creates or
 * resets an entry and returns its handle, the Set functions fill in its values through that
 * handle, and a message-queue timer drives Step, which waits out the delay, eases, applies the
 * result and posts a message at the end. Target setters can call back into the manager during a
 * step, so entries are only marked as removed there, and Sweep drops them and releases their
 * targets once no step is running.
 */
#include "ui/AnimatedWindowManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "script/ScriptErrorHandler.h"

namespace vv {

namespace {

// The manager constructed last; its destructor clears this only if no later one has taken its
// place.
AnimatedWindowManager* g_current = nullptr;

// An infinite or NaN input becomes 0, so it cannot spread through the interpolation into a target.
float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }

// The channels alpha, red, green and blue of an ARGB colour, and back.
void ColourChannels(uint32_t colour, float channels[4]) {
  // The shift runs 24, 16, 8, 0: 0x80FF0040 gives 128, 255, 0, 64.
  for (int c = 0; c < 4; ++c) channels[c] = float((colour >> (24 - 8 * c)) & 0xFFu);
}

uint32_t ColourOf(const float channels[4]) {
  uint32_t colour = 0;
  for (int c = 0; c < 4; ++c) {
    // The clamp comes before the cast because converting a negative float to an unsigned integer
    // is undefined. 300 becomes 255 and -3 becomes 0.
    const float v = std::fmin(std::fmax(std::round(channels[c]), 0.0f), 255.0f);
    colour |= uint32_t(v) << (24 - 8 * c);
  }
  return colour;
}

}  // namespace

// Maps progress t, where 1 is one full duration, to the blend factor between start and end.
// kEaseLoop leaves finished false, so such an animation runs until it is removed.
float EaseAnimation(int easing, float t, bool* finished) {
  *finished = false;
  switch (easing) {
    case kEasePow:
      *finished = t >= 1;
      // Fast at first, then slowing: t = 0.5 already gives 0.75.
      return t < 1 ? 1 - (1 - t) * (1 - t) : 1.0f;
    case kEaseLoop:
      // Swings between 0 and 1 and back every two durations, from 0.5.
      return (std::cos(t * std::numbers::pi_v<float> - std::numbers::pi_v<float> / 2) + 1) * 0.5f;
    default:
      *finished = t >= 1;
      return std::min(t, 1.0f);
  }
}

AnimatedWindowManager::AnimatedWindowManager(MessageQueue* queue, std::string name)
    : queue_(queue), scriptError_(ScriptErrorHandler) {
  // Without a queue there is no timer, and Finish removes entries without posting anything.
  if (queue_) {
    timer_ = queue_->AddTimer(&AnimatedWindowManager::OnTimer, 0, this, false, false);
    if (!timer_)
      std::fprintf(stderr, "%s: no message-queue timer is free (all %d are taken); its animations will not run\n",
                   name.c_str(), MessageQueue::kMaxTimers);
  }
  g_current = this;
}

AnimatedWindowManager::~AnimatedWindowManager() {
  // The timer carries this object as its user pointer, so it must not outlive it.
  if (queue_ && timer_) queue_->RemoveTimer(timer_);
  for (Entry& entry : entries_) Release(entry);
  if (g_current == this) g_current = nullptr;
}

AnimatedWindowManager* AnimatedWindowManager::Current() { return g_current; }

void AnimatedWindowManager::OnTimer(const Message& message, void* user) {
  auto* self = static_cast<AnimatedWindowManager*>(user);
  // The argument tells this manager's timer from others; the data is the elapsed time in
  // milliseconds.
  if (message.id == EVENT_TIMER && message.argument == self->timer_) self->Step(message.data.AsInt());
}

// Keeps one entry per target and kind: adding the same pair again restarts that entry, even one
// marked as removed but not yet swept.
int AnimatedWindowManager::Add(AnimationTarget* target, int kind, int easing, bool owns) {
  Entry* entry = nullptr;
  for (Entry& e : entries_)
    if (e.target == target && e.kind == kind) entry = &e;
  if (!entry) entry = &entries_.emplace_back();
  Entry fresh;
  // A reused entry gets a new handle too, so the old handle no longer finds anything.
  fresh.handle = nextHandle_++;
  fresh.kind = kind;
  fresh.easing = easing;
  // Ownership carries over when the pair is added again, even if the new call passes false.
  fresh.owns = owns || (entry->target == target && entry->owns);
  fresh.target = target;
  *entry = fresh;
  if (target) target->SetManager(this);
  return fresh.handle;
}

AnimatedWindowManager::Entry* AnimatedWindowManager::Find(int handle) {
  // Marked entries stay in the vector until the sweep but are already out of reach by handle.
  for (Entry& e : entries_)
    if (e.handle == handle && !e.removed) return &e;
  return nullptr;
}

const AnimatedWindowManager::Entry* AnimatedWindowManager::Find(int handle) const {
  for (const Entry& e : entries_)
    if (e.handle == handle && !e.removed) return &e;
  return nullptr;
}

void AnimatedWindowManager::Apply(const Entry& entry, const float values[4]) {
  // The setter called here may add entries and move the vector, so callers must not use their
  // Entry reference afterwards.
  AnimationTarget* target = entry.target;
  if (!target) return;
  switch (entry.kind) {
    case kAnimatePosition: target->SetPosition(values[0], values[1]); break;
    case kAnimateSize: target->SetSize(values[0], values[1]); break;
    case kAnimateAlpha: target->SetAlpha(values[0]); break;
    case kAnimateValue: target->SetValue(values[0], 0); break;
    case kAnimateColour: target->SetColour(ColourOf(values)); break;
    default: break;
  }
}

void AnimatedWindowManager::SetScalarAnimation(int handle, float start, float end, float duration) {
  Entry* entry = Find(handle);
  if (!entry) return;
  entry->start[0] = entry->current[0] = Finite(start);
  entry->end[0] = Finite(end);
  entry->duration = Finite(duration);
  // The start value shows at once, even while a delay is still running.
  if (entry->kind == kAnimateAlpha || entry->kind == kAnimateValue) Apply(*entry, entry->start);
}

// Note the order: end comes before start, unlike in the scalar and colour versions.
void AnimatedWindowManager::SetVectorAnimation(int handle, GuiPoint end, GuiPoint start, float duration) {
  Entry* entry = Find(handle);
  if (!entry) return;
  entry->start[0] = entry->current[0] = Finite(start.x);
  entry->start[1] = entry->current[1] = Finite(start.y);
  entry->end[0] = Finite(end.x);
  entry->end[1] = Finite(end.y);
  entry->duration = Finite(duration);
  if (entry->kind != kAnimateValue) Apply(*entry, entry->start);
}

// Each channel is blended on its own as a float: 0 to 255 at a factor of 0.5 is 127.5, which
// ColourOf rounds to 128.
void AnimatedWindowManager::SetColourAnimation(int handle, uint32_t start, uint32_t end, float duration) {
  Entry* entry = Find(handle);
  if (!entry) return;
  ColourChannels(start, entry->start);
  ColourChannels(start, entry->current);
  ColourChannels(end, entry->end);
  entry->duration = Finite(duration);
  if (entry->kind == kAnimateColour) Apply(*entry, entry->start);
}

void AnimatedWindowManager::SetDelay(int handle, float seconds) {
  // A zero or negative delay lets the animation start on its first step.
  if (Entry* entry = Find(handle)) entry->delay = Finite(seconds);
}

// Kind 0 matches every kind. During a step this only marks the entries, and the sweep at the
// step's end drops them.
void AnimatedWindowManager::RemoveAnimations(int kind, AnimationTarget* target) {
  for (Entry& e : entries_)
    if (e.target == target && (kind == 0 || e.kind == kind)) e.removed = true;
  Sweep();
}

bool AnimatedWindowManager::RemoveLikeHandle(int handle) {
  const Entry* entry = Find(handle);
  if (!entry) return false;
  // Kind and target are passed by value, because the sweep may replace the storage entry points
  // into.
  RemoveAnimations(entry->kind, entry->target);
  return true;
}

bool AnimatedWindowManager::IsActive(int handle) const { return Find(handle) != nullptr; }

bool AnimatedWindowManager::Animates(const AnimationTarget* target) const {
  // An ended entry still waiting to post its message counts as animating.
  return std::any_of(entries_.begin(), entries_.end(), [target](const Entry& e) { return !e.removed && e.target == target; });
}

AnimationTarget* AnimatedWindowManager::TargetOf(int handle) const {
  const Entry* entry = Find(handle);
  return entry ? entry->target : nullptr;
}

int AnimatedWindowManager::Count() const {
  return int(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.removed; }));
}

void AnimatedWindowManager::Step(int32_t ms) {
  const float dt = float(ms) * 0.001f;
  // A counter rather than a flag, so a nested Step cannot sweep while the outer loop is still
  // going through the entries.
  ++stepping_;
  // By index: a script setter may add entries (the vector may move), and
  // removals wait for the sweep, so indices stay put.
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].removed) continue;
    AnimationTarget* target = entries_[i].target;
    if (!target || target->IsGone()) {
      // A target that has gone away ends its animation without a finished message.
      entries_[i].removed = true;
      continue;
    }
    if (entries_[i].ended) {
      // The last value was applied in an earlier step; only the message, held back by a full
      // queue, is tried again.
      Finish(entries_[i]);
      continue;
    }
    if (!entries_[i].started) {
      if (entries_[i].elapsed < entries_[i].delay) {
        // The delay is counted in whole steps and its overshoot is dropped: with a delay of 0.03
        // and steps of 0.016, elapsed reaches 0.032 on the second step and the run starts from 0
        // on the third.
        entries_[i].elapsed += dt;
        continue;
      }
      entries_[i].elapsed = 0;
      entries_[i].started = true;
    }
    // The run pauses while the target is not valid, since elapsed is not advanced.
    if (!target->IsValid()) continue;
    Entry& e = entries_[i];
    e.elapsed += dt;
    // A run of no length is over at once (no 0 / 0).
    const float t = e.duration > 0 ? e.elapsed / e.duration : 1.0f;
    bool finished = false;
    const float f = EaseAnimation(e.easing, t, &finished);
    // From 10 to 20 with a factor of 0.75, the current value is 17.5.
    for (int c = 0; c < 4; ++c) e.current[c] = e.start[c] + f * (e.end[c] - e.start[c]);
    const float values[4] = {e.current[0], e.current[1], e.current[2], e.current[3]};
    Apply(e, values);
    // The setter may have moved the vector, so e is no longer used, and it may have removed this
    // entry, in which case no message is due.
    if (finished && !entries_[i].removed) {
      entries_[i].ended = true;
      Finish(entries_[i]);
    }
  }
  --stepping_;
  Sweep();
}

// Returns false when the queue lacks room; the entry then stays unremoved with ended set, so Step
// comes back to it.
bool AnimatedWindowManager::Finish(Entry& entry) {
  if (queue_) {
    // A full queue is fatal, and scripts can end any number of animations
    // in one step: some room is left for the rest of the frame's messages.
    constexpr int kRoomLeft = 32;
    if (queue_->PendingCount() >= MessageQueue::kMaxPending - kRoomLeft) return false;
    Message message;
    message.id = kAnimationFinishedMessage;
    message.SetCategory();
    message.argument = entry.kind;
    message.player = Message::kCurrentPlayer;
    message.data = MessageData::FromWord(entry.target ? entry.target->MessageHandle() : 0);
    queue_->Post(message);
  }
  entry.removed = true;
  return true;
}

// A target that is not owned is detached only if it still names this manager, as another one may
// have taken it over through Add.
void AnimatedWindowManager::Release(Entry& entry) {
  AnimationTarget* target = entry.target;
  entry.target = nullptr;
  if (!target) return;
  if (entry.owns) delete target;
  else if (target->Manager() == this) target->SetManager(nullptr);
}

void AnimatedWindowManager::Sweep() {
  if (stepping_ > 0) return;
  std::vector<Entry> kept;
  std::vector<Entry> gone;
  for (Entry& e : entries_) (e.removed ? gone : kept).push_back(e);
  if (gone.empty()) return;
  // The live list is in place before any target is released, so whatever a release sets off finds
  // only kept entries.
  entries_ = std::move(kept);
  // A target that several entries name is released with the last of them.
  for (size_t i = 0; i < gone.size(); ++i) {
    bool shared = false;
    for (const Entry& k : entries_) shared |= k.target == gone[i].target;
    for (size_t j = i + 1; j < gone.size(); ++j) shared |= gone[j].target == gone[i].target;
    if (!shared) Release(gone[i]);
  }
}

}  // namespace vv
