#pragma once

// The one object that holds the scripted GUI together: it registers every
// window under a key and finds it by name or handle, owns the root window,
// keeps the focus and an optional exclusive window, queues GUI events and
// dispatches them once per front-end frame, owns the GUI resources and the
// window styles, and keeps the GUI clock, the status text, the text input
// and whether a script menu is active. Program-wide (core/RefCounted.h);
// main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ObjectPool.h"
#include "core/RefCounted.h"
#include "core/Timer.h"
#include "render/Material.h"
#include "script/Lua.h"
#include "ui/GuiEvent.h"
#include "ui/TextEffectList.h"
#include "ui/Window.h"
#include "ui/WindowStyle.h"

namespace vv {

class Font;
class GuiResource;
class Root;

inline constexpr int kWindowNameBuckets = 128;
inline constexpr int kResourceBuckets = 997;
inline constexpr size_t kGuiEventsPerBlock = 128;
inline constexpr const char* kSystemGroup = "SYSTEM";
inline constexpr const char* kWeakRefTable = "wmWeakRef";

// The Lua 5.1 string hash of `length` bytes (the name index's and the
// resource index's bucket before the modulo).
uint32_t LuaStringHash(const char* text, size_t length);

// The sound callback every manager starts with: menu sound Move for the
// hover event, Select for the click.
void PlayPointerSound(const float* arguments, Window* window, void* user);

class WindowManager : public RefCounted<WindowManager> {
 public:
  // The sound callback: (record of two floats: 1 hover, 0 click; window; 0).
  using SoundCallback = void (*)(const float* arguments, Window* window, void* user);
  // What Init registers in the script state, in order (see Init).
  using ScriptRegistration = void (*)(lua_State* L, WindowManager& manager);

  ~WindowManager();
  // The manager from its construction to the end of its destruction (so
  // also while its windows are deleted, when Instance() is already null).
  static WindowManager* Current();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Resets the clock, remembers the state, creates the registry table
  // wmWeakRef, runs the script registrations, creates the default style
  // and the root (focused, 640 x 480), sets the GUI scale to 1 and creates
  // the blank material.
  void Init(lua_State* L);
  lua_State* ScriptState() const { return state_; }

  // --- windows ---
  // Called by a window's registration: the next automatic name's number.
  int NextAutoName() { return ++autoNameCounter_; }
  int AutoNameCounter() const { return autoNameCounter_; }
  // Appends the window to the list and puts it at the head of its bucket.
  void AddWindow(Window* window);
  // The window registered last whose name part (before '#') is `name`'s.
  Window* FindWindowByName(const char* name) const;
  Window* FindWindowByHandle(uint32_t handle) const;
  // The registered window whose script object is the value at the index.
  Window* FindWindowByScriptObject(lua_State* L, int index) const;
  // Purges the window's events and forgets it as focus or exclusive
  // window; a registered window is unlinked, deleted and taken off the list.
  // While an event is being dispatched, the window and its registered
  // descendants leave the tree, the index and the list at once, and are
  // deleted when the dispatch ends: a handler may remove the window that is
  // handling the event, or its parent.
  void RemoveWindow(Window* window);
  // Called by every window's destructor.
  void ForgetWindow(Window* window);
  const std::vector<Window*>& Windows() const { return windows_; }
  Root* GetRoot() const { return root_.get(); }
  Window* RootWindow() const;

  void SetFocus(Window* window);
  Window* FocusWindow() const { return focus_; }
  void SetExclusive(Window* window);
  Window* ExclusiveWindow() const { return exclusive_; }

  // --- events ---
  // A record from the event pool; it lives until the end of the update pass
  // that processes it. Only such records are posted.
  GuiEvent* NewEvent(int kind, GuiEventValue data1 = {}, GuiEventValue data2 = {});
  void PostEvent(GuiEvent* event, Window* target, Window* source);
  void PostInputEvent(int flag, int code, int extra);
  void SendEvent(Window* source, GuiEvent* event);
  void RepostCurrentEvent();
  GuiEvent* CurrentEvent() const { return current_; }
  void Update();
  size_t QueuedEvents() const { return queue_.size() - queueHead_; }
  size_t RepostedEvents() const { return reposts_.size(); }
  // Pool blocks in use (for tests and the benchmark).
  size_t EventBlocks() const { return eventPool_.BlockCount(); }

  // --- the pointer (WindowManagerPointer.cpp), in virtual units ---
  // The hover test of every window at the pointer (hover sounds, the
  // mouse-over text).
  void UpdatePointer(GuiPoint pointer);
  // The visible window drawn topmost at the point that takes pointer events
  // (within the exclusive window while one is set), or null.
  Window* TopmostPointerWindow(GuiPoint pointer) const;
  // A left click: the hover test there, then a click event posted to the
  // topmost such window, which it returns (null: nothing took it).
  Window* ClickAt(GuiPoint pointer);

  // --- resources ---
  // False (nothing added; the caller keeps it) when one of that name exists.
  bool AddResource(GuiResource* resource);
  GuiResource* FindResource(const char* name) const;
  // Offers DetachResource to the root and every registered window, then
  // destroys it.
  void DeleteResource(GuiResource* resource);
  GuiResource* NewFontResource(const char* name, Font* font);
  // Loads every resource not loaded yet; whether all loaded.
  bool LoadResources();
  bool TextureRequested() const { return textureRequested_; }
  void ClearTextureRequested() { textureRequested_ = false; }
  const std::vector<GuiResource*>& Resources() const { return resources_; }
  void AttachResourceToWindow(Window* window, GuiResource* resource);
  GuiResource* SystemFont() const { return systemFont_; }
  void SetSystemFont(GuiResource* font) { systemFont_ = font; }
  void SetTextureBucket(int bucket) { textureBucket_ = bucket; }
  int TextureBucket() const { return textureBucket_; }

  // --- groups and styles ---
  // Null selects "SYSTEM" and clears the texture group.
  void SetGroup(const char* name);
  const std::string& GroupName() const { return groupName_; }
  uint32_t GroupId() const { return groupId_; }
  void CollectWindowsOfGroup(const char* name, std::vector<Window*>* out) const;
  void CollectResourcesOfGroup(const char* name, std::vector<GuiResource*>* out) const;
  // Case-insensitive; the default style when none matches.
  const WindowStyle* FindWindowStyle(const char* name) const;
  WindowStyle* NewWindowStyle(const char* name);
  const WindowStyle* DefaultStyle() const { return &defaultStyle_; }

  // --- state ---
  // The GUI's text effects, on the GUI clock.
  TextEffectList& TextEffects() { return textEffects_; }
  float GetTime() const { return float(clock_.GetTotal()) * 0.001f; }
  uint32_t GetTimeMs() const { return uint32_t(clock_.GetTotal()); }
  float GlobalAlpha() const { return globalAlpha_; }
  void SetGlobalAlpha(float alpha);
  const Material& BlankMaterial() const { return blank_; }
  bool MenuActive() const { return menuActive_; }
  void EnterMenu();
  void QuitMenu(int result);
  int MenuResult() const { return menuResult_; }
  bool MenuResultReady() const { return menuResultReady_; }
  const std::string& StatusText() const { return statusText_; }
  const std::u16string& TextInput() const { return textInput_; }
  void SetTextInput(const std::u16string& text) { textInput_ = text; }
  void SetMouseOverText(const std::string& text, GuiPoint position);
  const std::string& CurrentMouseOverText() const { return mouseOverText_; }
  GuiPoint MouseOverPosition() const { return mouseOverPosition_; }
  GuiPoint PointerPosition() const { return pointer_; }
  // The error function of the GUI's protected script calls (the script
  // host's reporter unless a client sets another).
  lua_CFunction ScriptErrorFunction() const { return scriptError_; }
  void SetScriptErrorFunction(lua_CFunction function) { scriptError_ = function; }
  void SetSoundCallback(SoundCallback callback, void* user) {
    sound_ = callback;
    soundUser_ = user;
  }

 private:
  friend class RefCounted<WindowManager>;
  WindowManager();

  // The system handler: whether it knew the kind.
  bool SystemHandler(GuiEvent& event);
  void Dispatch(GuiEvent& event, Window* source);
  void FreeEvent(GuiEvent* event);
  void ReleaseAllEvents();
  void UnlinkName(Window* window);
  // Drops the queued and reposted events for the window and those naming it.
  void PurgeEvents(Window* window);
  // Takes a registered window out of the list and the name index.
  void Unlist(Window* window);
  void Retire(Window* window);
  void DeleteRetired();
  void UnlinkResource(GuiResource* resource);

  int menuResult_ = 0;
  bool menuResultReady_ = false;
  int autoNameCounter_ = 0;
  lua_State* state_ = nullptr;
  bool menuActive_ = false;
  float globalAlpha_ = 1.0f;
  std::vector<GuiResource*> resources_;
  GuiResource* resourceIndex_[kResourceBuckets] = {};
  std::vector<Window*> windows_;
  Window* nameIndex_[kWindowNameBuckets] = {};
  std::vector<std::unique_ptr<WindowStyle>> styles_;
  WindowStyle defaultStyle_;
  Window* focus_ = nullptr;
  Window* exclusive_ = nullptr;
  lua_CFunction scriptError_;
  SoundCallback sound_ = &PlayPointerSound;
  void* soundUser_ = nullptr;
  std::string groupName_ = kSystemGroup;
  uint32_t groupId_;
  int textureBucket_ = 0;
  bool textureRequested_ = false;
  std::unique_ptr<Root> root_;
  GuiResource* systemFont_ = nullptr;
  Material blank_;
  std::string mouseOverText_;
  GuiPoint mouseOverPosition_;
  bool mouseOverShown_ = false;
  GuiPoint pointer_;
  Timer clock_;
  std::u16string textInput_;
  TextEffectList textEffects_;
  std::string statusText_ = "Ready.";

  // The queues grow past the 256 events a frame is expected to post and
  // keep their order; the event queue is read from queueHead_.
  std::vector<GuiEvent*> queue_;
  size_t queueHead_ = 0;
  std::vector<GuiEvent*> reposts_;   // heap copies
  GuiEvent* current_ = nullptr;
  bool updating_ = false;
  int dispatching_ = 0;                 // dispatches under way
  std::vector<Window*> retired_;        // removed during a dispatch
  ObjectPool eventPool_;
  std::vector<GuiEvent*> liveEvents_;   // taken from the pool since its last rebuild
  size_t eventCapacity_ = 0;
};

}  // namespace vv
