/*
 * Runs the manager's life cycle, keeps the window list and its name index, and takes windows out
 * again. The constructor makes the manager current; Init then prepares the script state, the root
 * window and the blank material. AddWindow enters a window both in windows_ and in a hash chain,
 * and the lookups read one or the other. RemoveWindow deletes at once when no event is being
 * dispatched, and otherwise hands the window to Retire, which leaves the deletion to
 * DeleteRetired. Both ways go through PurgeEvents, which drops queued events that target the
 * window or carry it as their first value.
 */
#include "ui/WindowManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/Crc32.h"
#include "render/Renderer.h"
#include "script/ClassBind.h"
#include "script/ScriptErrorHandler.h"
#include "script/ScriptHost.h"
#include "ui/Button.h"
#include "ui/Frame.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/Root.h"
#include "ui/SimpleButton.h"
#include "ui/StaticText.h"
#include "ui/WindowClass.h"
#include "ui/WmScript.h"
#include "ui/widgets/ButtonBar.h"
#include "ui/widgets/ButtonGroup.h"
#include "ui/widgets/CheckBox.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/EditText.h"
#include "ui/widgets/InputHandler.h"
#include "ui/widgets/List.h"
#include "ui/widgets/ListBox.h"
#include "ui/widgets/ProgressBar.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/StatusBar.h"
#include "ui/widgets/VirtualKeyboard.h"

namespace vv {

extern const char kWindowFunctions[];
extern const size_t kWindowFunctionsSize;

namespace {

WindowManager* g_current = nullptr;

// The name part of a key: the characters before the first '#'.
size_t NamePartLength(const char* name) { return std::strcspn(name, "#"); }

void RegisterResourceKinds(lua_State* L, WindowManager&) {
  static const std::pair<const char*, int> kKinds[] = {
      {"BITMAP", kResourceBitmap}, {"BITMAP_ACTIVE", kResourceBitmapActive},
      {"BITMAP_INACTIVE", kResourceBitmapInactive}, {"BITMAP_LARGE", kResourceBitmapLarge},
      {"COLOR", kResourceColor}, {"FONT", kResourceFont}, {"SUBBITMAP", kResourceSubBitmap}};
  for (const auto& [name, kind] : kKinds) {
    lua_pushnumber(L, lua_Number(kind));
    lua_setglobal(L, name);
  }
}

void RegisterTitleCentering(lua_State* L, WindowManager&) {
  static const std::pair<const char*, int> kCentering[] = {{"TITLE_CENTER_NONE", kTitleCenterNone},
                                                           {"TITLE_CENTER_X", kTitleCenterX},
                                                           {"TITLE_CENTER_Y", kTitleCenterY},
                                                           {"TITLE_CENTER_XY", kTitleCenterXY}};
  for (const auto& [name, value] : kCentering) {
    lua_pushnumber(L, lua_Number(value));
    lua_setglobal(L, name);
  }
}

// What Init registers in the script state, in this order.
void RegisterWindowClasses(lua_State* L, WindowManager&) {
  RegisterWindowBase(L);
  RegisterWindowClass<StaticText>(L, "StaticText", StaticTextMethods());
  RegisterWindowClass<Button>(L, "Button", ButtonMethods());
  RegisterWindowClass<Frame>(L, "Frame", FrameMethods());
  RegisterWindowClass<SimpleButton>(L, "SimpleButton", nullptr, false);
  // Menu lists and raw input.
  RegisterWindowClass<ButtonGroup>(L, "ButtonGroup", ButtonGroupMethods());
  RegisterWindowClass<ListBox>(L, "ListBox", ListBoxMethods());
  RegisterWindowClass<InputHandler>(L, "InputHandler", InputHandlerMethods());
  RegisterKeyCodes(L);
  RegisterWindowClass<List>(L, "List", ListMethods());
  // The value widgets: the button bar, swatches, sliders, check boxes, the
  // status bar and progress bars.
  RegisterWindowClass<ButtonBar>(L, "ButtonBar", ButtonBarMethods());
  RegisterWindowClass<ColorButton>(L, "ColorButton");
  RegisterWindowClass<Slider>(L, "Slider", SliderMethods());
  RegisterWindowClass<CheckBox>(L, "CheckBox", CheckBoxMethods());
  RegisterWindowClass<StatusBar>(L, "StatusBar");
  RegisterWindowClass<ProgressBar>(L, "ProgressBar", ProgressBarMethods());
  // Text entry: the on-screen keyboard with its modes, and the edit field.
  RegisterWindowClass<VirtualKeyboard>(L, "VirtualKeyboard", VirtualKeyboardMethods());
  RegisterVirtualKeyboardModes(L);
  RegisterWindowClass<EditText>(L, "EditText", EditTextMethods());
}

// The helper script, last, as it builds on `wm` and the classes. A failure
// is reported and leaves the rest of the GUI working.
void RunWindowFunctions(lua_State* L, WindowManager&) {
  // A failed load and a failed call each leave one message on the stack, so a single pop restores
  // it in both cases.
  if (luaL_loadbuffer(L, kWindowFunctions, kWindowFunctionsSize, "WindowFunctions") != 0 ||
      lua_pcall(L, 0, 0, 0) != 0) {
    std::fprintf(stderr, "WindowFunctions: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}

const WindowManager::ScriptRegistration kScriptRegistrations[] = {
    &RegisterResourceKinds,
    &RegisterTitleCentering,
    &RegisterWmTable,
    &RegisterWindowClasses,
    &RunWindowFunctions,
};

}  // namespace

// Strings under 32 bytes are hashed in full; longer ones are sampled from the end. For length 70
// the step is 3, so i runs 70, 67, ... 4 and 23 bytes are read. Testing i >= step before
// subtracting keeps the unsigned index from wrapping, and an empty string gives 0.
uint32_t LuaStringHash(const char* text, size_t length) {
  uint32_t h = uint32_t(length);
  const size_t step = (length >> 5) + 1;
  for (size_t i = length; i >= step; i -= step) h ^= (h << 5) + (h >> 2) + uint8_t(text[i - 1]);
  return h;
}

WindowManager* WindowManager::Current() { return g_current; }

WindowManager::WindowManager()
    : scriptError_(ScriptErrorHandler),
      groupId_(Crc32String(kSystemGroup)), eventPool_(sizeof(GuiEvent), kGuiEventsPerBlock, ObjectPool::kFixedBlocks) {
  defaultStyle_.name = "default";
  g_current = this;
}

WindowManager::~WindowManager() {
  // The root deletes the registered windows under it; registered windows
  // outside its tree go too, so none is left behind.
  DeleteRetired();
  // reset() nulls root_ before it destroys the tree, so a ForgetWindow call from a window's
  // destructor sets the focus to null and not to the dying root. Those calls also search the
  // queues and the name index, so the events are freed only after the windows.
  root_.reset();
  while (!windows_.empty()) RemoveWindow(windows_.back());
  styles_.clear();
  for (GuiResource* resource : resources_) delete resource;
  resources_.clear();
  // Reposts are separate heap copies and are deleted one by one. Queued events are pool records,
  // so queue_ is only cleared, and their destructors run through liveEvents_ below.
  for (GuiEvent* copy : reposts_) delete copy;
  reposts_.clear();
  queue_.clear();
  for (GuiEvent* event : liveEvents_) event->~GuiEvent();
  liveEvents_.clear();
  // A manager constructed later may have taken the pointer over; its entry stays.
  if (g_current == this) g_current = nullptr;
}

void WindowManager::Init(lua_State* L) {
  clock_.Reset();
  state_ = L;
  globalAlpha_ = 1.0f;
  if (L) {
    // A table with weak values that is its own metatable.
    lua_newtable(L);
    // lua_setmetatable pops this copy and the last lua_setfield pops the table itself, so the
    // stack ends as it began. Weak values mean an entry here does not keep a script object from
    // being collected.
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setfield(L, LUA_REGISTRYINDEX, kWeakRefTable);
    // On a first Init these run before the root exists, so RootWindow() is still null for the
    // scripts they execute.
    for (ScriptRegistration registration : kScriptRegistrations) registration(L, *this);
  }
  root_ = std::make_unique<Root>();
  focus_ = root_.get();
  SetExclusive(nullptr);
  root_->SetPosition(0, 0);
  root_->SetSize(640, 480);
  SetGuiScreenSize(640, 480);
  blank_.Init();
  blank_.name = "empty";
  blank_.flags = kMaterialNoDepthWrite | kMaterialClampU0 | kMaterialClampV0;
  // Fills take their colour's alpha (a shade over text, a faded box): an
  // opaque material would paint them solid.
  blank_.blendMode = 1;
  blank_.shader = CurrentRenderer() ? CurrentRenderer()->GetShader(16) : nullptr;
}

// Defined here because the header only forward-declares Root, and converting Root* to Window*
// needs the full class.
Window* WindowManager::RootWindow() const { return root_.get(); }

void WindowManager::AddWindow(Window* window) {
  windows_.push_back(window);
  // Only the part before '#' is hashed, so "ok#1" and "ok#2" share a chain. Each window goes in at
  // the head, which is why a search for "ok" meets the newest first.
  const int bucket = int(LuaStringHash(window->name_, NamePartLength(window->name_)) % kWindowNameBuckets);
  window->bucket_ = bucket;
  window->nextInBucket_ = nameIndex_[bucket];
  nameIndex_[bucket] = window;
}

void WindowManager::UnlinkName(Window* window) {
  if (window->bucket_ < 0) return;
  // Walks the links and not the windows, so removing the head of a chain needs no special case.
  // The stored bucket_ is used, without hashing the name again.
  for (Window** link = &nameIndex_[window->bucket_]; *link; link = &(*link)->nextInBucket_) {
    if (*link == window) {
      *link = window->nextInBucket_;
      break;
    }
  }
  window->bucket_ = -1;
  window->nextInBucket_ = nullptr;
}

Window* WindowManager::FindWindowByName(const char* name) const {
  if (!name) return nullptr;
  const size_t length = NamePartLength(name);
  for (Window* w = nameIndex_[LuaStringHash(name, length) % kWindowNameBuckets]; w; w = w->nextInBucket_)
    if (NamePartLength(w->name_) == length && std::memcmp(w->name_, name, length) == 0) return w;
  return nullptr;
}

Window* WindowManager::FindWindowByHandle(uint32_t handle) const {
  for (Window* w : windows_)
    if (w->Handle() == handle) return w;
  return nullptr;
}

Window* WindowManager::FindWindowByScriptObject(lua_State* L, int index) const {
  if (!L || lua_isnoneornil(L, index)) return nullptr;
  // GetCachedObject pushes a value in the loop, which would shift a relative index. With five
  // values on the stack, -1 becomes 5 + -1 + 1 = 5; pseudo-indices such as the registry stay as
  // they are.
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  for (Window* w : windows_) {
    ClassBind::GetCachedObject(L, w);
    const bool same = lua_rawequal(L, -1, index) != 0;
    lua_pop(L, 1);
    if (same) return w;
  }
  return nullptr;
}

void WindowManager::RemoveWindow(Window* window) {
  // The root goes only with the manager, and a window already retired is waiting for its one
  // deletion.
  if (!window || window == root_.get() || window->retired_) return;
  if (dispatching_ > 0 && window->registered_) {
    Retire(window);
    return;
  }
  if (focus_ == window) focus_ = nullptr;
  // Read first, since ForgetWindow clears the flag. An unregistered window is only forgotten, not
  // deleted.
  const bool registered = window->registered_;
  ForgetWindow(window);
  if (registered) delete window;
}

void WindowManager::Retire(Window* window) {
  window->retired_ = true;
  if (window->parent_) window->parent_->RemoveChild(window);
  // An explicit stack visits the whole subtree. Unregistered windows are skipped but their
  // children are still visited, so a registered window below one is unlisted too.
  std::vector<Window*> subtree{window};
  while (!subtree.empty()) {
    Window* w = subtree.back();
    subtree.pop_back();
    if (w->registered_) {
      Unlist(w);
      PurgeEvents(w);
      if (focus_ == w) {
        w->ClearFocusedFlag();
        focus_ = root_.get();
      }
      if (exclusive_ == w) SetExclusive(nullptr);
    }
    subtree.insert(subtree.end(), w->children_.begin(), w->children_.end());
  }
  // Only the top of the subtree is queued. registered_ stays true until ForgetWindow runs, whose
  // second Unlist then finds nothing to do.
  retired_.push_back(window);
}

void WindowManager::DeleteRetired() {
  while (!retired_.empty()) {
    Window* window = retired_.back();
    // The entry leaves the list before the delete, so the list holds no pointer to a deleted
    // window while the destructor runs.
    retired_.pop_back();
    delete window;
  }
}

void WindowManager::PurgeEvents(Window* window) {
  // Queued events for the window go; the others keep their order. An event
  // that names it as its child or sender forgets it.
  auto mentions = [window](const GuiEvent* e) { return e->target == window || e->data[0].AsWindow() == window; };
  // Compacts in place from queueHead_; entries before it have already been taken by the current
  // pass. With the head at 2, six entries and a match at 3, entries 2, 4 and 5 move to 2, 3 and 4
  // and the size becomes 5.
  size_t kept = queueHead_;
  for (size_t i = queueHead_; i < queue_.size(); ++i) {
    GuiEvent* e = queue_[i];
    if (mentions(e)) {
      FreeEvent(e);
      continue;
    }
    if (e->source == window) e->source = nullptr;
    queue_[kept++] = e;
  }
  queue_.resize(kept);
  std::erase_if(reposts_, [&](GuiEvent* e) {
    if (!mentions(e)) {
      if (e->source == window) e->source = nullptr;
      return false;
    }
    delete e;
    return true;
  });
  // The event being handled is still in use by Update, so it is not freed and only loses its
  // sender.
  if (current_ && current_->source == window) current_->source = nullptr;
}

void WindowManager::Unlist(Window* window) {
  UnlinkName(window);
  auto at = std::find(windows_.begin(), windows_.end(), window);
  if (at != windows_.end()) windows_.erase(at);
}

void WindowManager::ForgetWindow(Window* window) {
  // Focus falls back to the root, or to null when the root itself is going.
  if (focus_ == window) focus_ = window == root_.get() ? nullptr : root_.get();
  if (exclusive_ == window) exclusive_ = nullptr;
  PurgeEvents(window);
  if (window->registered_) {
    Unlist(window);
    window->registered_ = false;
  }
  // Its script object no longer stands for it.
  if (state_ && state_ == ScriptHostBindingState()) {
    // A script may keep the object: emptied, its methods do nothing
    // instead of reaching a deleted window.
    const int object = ClassBind::GetCachedObject(state_, window);
    if (lua_type(state_, object) == LUA_TUSERDATA) {
      auto** block = static_cast<ClassBind**>(lua_touserdata(state_, object));
      if (*block == window) *block = nullptr;
    }
    lua_pop(state_, 1);
    lua_pushnil(state_);
    ClassBind::CacheObject(state_, -1, window);
    lua_pop(state_, 1);
  }
}

void WindowManager::SetFocus(Window* window) {
  // A null argument gives the focus to the root without setting its focused flag.
  if (focus_ && focus_->IsRegistered()) focus_->ClearFocusedFlag();
  if (window) {
    focus_ = window;
    window->SetFocusedFlag();
  } else {
    focus_ = root_.get();
  }
}

void WindowManager::SetExclusive(Window* window) {
  // Clearing before setting lets the same window be passed again and still end up flagged.
  if (exclusive_) exclusive_->SetStateFlags(kWindowExclusive, false);
  exclusive_ = window;
  if (window) window->SetStateFlags(kWindowExclusive, true);
}

void WindowManager::SetGroup(const char* name) {
  if (!name) {
    name = kSystemGroup;
    // Only null resets the texture bucket; passing "SYSTEM" by name selects the same group but
    // keeps the bucket.
    textureBucket_ = 0;
  }
  groupName_ = name;
  groupId_ = Crc32String(name);
}

// Appends to the caller's vector without clearing it, and compares CRCs, not names.
void WindowManager::CollectWindowsOfGroup(const char* name, std::vector<Window*>* out) const {
  const uint32_t id = Crc32String(name ? name : kSystemGroup);
  for (Window* w : windows_)
    if (w->GroupId() == id) out->push_back(w);
}

const WindowStyle* WindowManager::FindWindowStyle(const char* name) const {
  if (name)
    for (const auto& style : styles_)
      if (strcasecmp(style->name.c_str(), name) == 0) return style.get();
  return &defaultStyle_;
}

WindowStyle* WindowManager::NewWindowStyle(const char* name) {
  // Each style has its own allocation, so pointers handed out stay valid as the vector grows.
  // Names are not checked for duplicates; the search returns the earliest.
  styles_.push_back(std::make_unique<WindowStyle>());
  styles_.back()->name = name ? name : "";
  return styles_.back().get();
}

void WindowManager::SetGlobalAlpha(float alpha) {
  // NaN and infinities leave the old value, as std::clamp would let NaN through. 1.7 becomes 1 and
  // -0.2 becomes 0.
  if (std::isfinite(alpha)) globalAlpha_ = std::clamp(alpha, 0.0f, 1.0f);
}

void WindowManager::EnterMenu() {
  menuActive_ = true;
  menuResult_ = 0;
  menuResultReady_ = false;
}

void WindowManager::QuitMenu(int result) {
  menuResult_ = result;
  menuResultReady_ = true;
  // Update tests this only on entry, so a pass under way still finishes its queue; later calls
  // return at once until EnterMenu.
  menuActive_ = false;
  SetFocus(nullptr);
}

void WindowManager::SetMouseOverText(const std::string& text, GuiPoint position) {
  mouseOverText_ = text;
  mouseOverPosition_ = position;
  mouseOverShown_ = true;
}

}  // namespace vv
