/*
 * Keeps a tree of windows and moves events, pointer state and drawing through it. Events enter at
 * HandleEvent, which tries the window's own handlers in the order its mask allows and then its
 * children; drawing enters at Draw, once for each layer, and recurses the same way. Parent and
 * child point at each other without owning, so AddChild, RemoveChild and RemoveAllChildren change
 * both ends together. UpdateMouseOver has to run before a click, because OnClick trusts the flag
 * it leaves in state_. A name must be set before Register, which builds the lookup key from it.
 */
#include "ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Crc32.h"
#include "core/FatalError.h"
#include "core/SafeFloat.h"
#include "script/ClassBind.h"
#include "ui/GuiDraw.h"
#include "ui/GuiEvent.h"
#include "ui/WindowBorders.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

uint32_t g_handleCounter = 0;

// Halves round up: 2.5 gives 3 and -2.5 gives -2. The bounds keep the result within an int.
int RoundToInt(float value) { return ClampToInt(std::floor(value + 0.5f), -(1 << 30), 1 << 30); }

// 0.5 becomes 127.5, then 128 after rounding. Values outside 0 to 1 stop at 0 or 255 instead of
// wrapping in the byte.
uint8_t AlphaByte(float alpha) { return uint8_t(ClampToInt(std::floor(alpha * 255.0f + 0.5f), 0, 255)); }

// Whether the window or one of its ancestors ignores the global alpha: the
// switch holds for a window's whole subtree.
bool IgnoresGlobalAlpha(const Window* window) {
  for (; window; window = window->Parent())
    if (window->HasStyleFlag(kStyleIgnoreGlobalAlpha)) return true;
  return false;
}

// The command handler: kinds 14 to 20, for registered windows only. True
// when it acted.
bool RunCommand(Window& window, GuiEvent& event) {
  // False lets HandleEvent go on to its other handlers.
  if (!window.IsRegistered()) return false;
  switch (event.kind) {
    case kGuiChildAction:
      window.OnChildAction(event.data[0].AsWindow());
      return true;
    case kGuiScriptEvent:
      window.CallScriptEvent(event.text.empty() ? nullptr : event.text.c_str(), event.data[1].AsInt());
      return true;
    case kGuiFocus:
      // A hidden window does not take the focus.
      if (!window.IsVisible()) return false;
      if (WindowManager* manager = WindowManager::Current()) manager->SetFocus(&window);
      return true;
    case kGuiShow:
      window.Show();
      return true;
    case kGuiHide:
      window.Hide();
      return true;
    case kGuiAttachResource:
      window.AttachResource(event.data[0].AsResource());
      return true;
    case kGuiDetachResource:
      window.DetachResource(event.data[0].AsResource());
      return true;
    default:
      return false;
  }
}

// The pointer handler: kinds 1 to 5 with the position rounded. True when the
// kind was one of them.
bool RunPointer(Window& window, GuiEvent& event) {
  const int x = RoundToInt(event.data[0].AsFloat()), y = RoundToInt(event.data[1].AsFloat());
  switch (event.kind) {
    case kGuiPointer1: window.OnPointerEvent1(x, y); return true;
    case kGuiPointerClick: window.OnClick(x, y); return true;
    case kGuiPointer3: window.OnPointerEvent3(x, y); return true;
    case kGuiPointer4: window.OnPointerEvent4(x, y); return true;
    case kGuiPointer5: window.OnPointerEvent5(x, y); return true;
    default: return false;
  }
}

// Looks up and calls the event function; run protected (upvalue-free):
// arguments the script object and the function's name.
int CallEventFunction(lua_State* L) {
  // The lookup can run a script's __index and raise an error, so it happens inside the protected
  // call too.
  lua_getfield(L, 1, lua_tostring(L, 2));
  if (lua_isfunction(L, -1)) {
    // The object is the function's only argument, its self; results are dropped.
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
  }
  return 0;
}

}  // namespace

uint32_t WindowHandleCounter() { return g_handleCounter; }

// The counter is raised before it is read, so the first handle is 1 and 0 stays free to mean no
// window. Without a manager the group stays 0 and the style null.
Window::Window(int kind) : kind_(kind), handle_(++g_handleCounter) {
  if (WindowManager* manager = WindowManager::Current()) {
    groupId_ = manager->GroupId();
    windowStyle_ = manager->DefaultStyle();
  }
}

// Overrides in derived classes no longer run here: the virtual calls on this window reach the
// versions of Window itself. Leaving the parent's list comes last, so that no pointer to the dead
// window stays there.
Window::~Window() {
  WindowManager* manager = WindowManager::Current();
  if (manager) {
    if (IsFocused()) manager->SetFocus(nullptr);
    manager->ForgetWindow(this);
  }
  RemoveAllChildren();
  if (parent_) parent_->RemoveChild(this);
}

// Positions add up along the parents: a child at (10, 5) in a root at (100, 50) is at (110, 55).
GuiPoint Window::GetAbsolutePosition() const {
  GuiPoint p = parent_ ? parent_->GetAbsolutePosition() : GuiPoint{};
  return {p.x + x_, p.y + y_};
}

void Window::SetPosition(float x, float y) {
  x_ = x;
  y_ = y;
}

void Window::SetSize(float width, float height) {
  width_ = width;
  height_ = height;
}

void Window::AddChild(Window* child) {
  if (!child || HasChild(child)) return;
  // An ancestor (or the window itself) would close a loop that drawing and
  // dispatch would follow forever.
  for (const Window* w = this; w; w = w->parent_)
    if (w == child) return;
  // A window has one parent: it leaves the one it had.
  if (child->parent_ && child->parent_ != this) child->parent_->RemoveChild(child);
  // The end of the list is drawn after its siblings on the same layer and offered events after
  // them.
  children_.push_back(child);
  child->parent_ = this;
}

void Window::RemoveChild(Window* child) {
  auto at = std::find(children_.begin(), children_.end(), child);
  if (at == children_.end()) return;
  children_.erase(at);
  if (child->parent_ == this) child->parent_ = nullptr;
  // The selection would otherwise keep a pointer to a window that may be deleted.
  if (selectedChild_ == child) selectedChild_ = nullptr;
}

bool Window::HasChild(const Window* child) const {
  return child && std::find(children_.begin(), children_.end(), child) != children_.end();
}

void Window::RemoveAllChildren() {
  std::vector<Window*> children;
  // The list is emptied before any child is removed, so the loop walks a copy that nothing called
  // from it can change. Each parent_ is cleared first, which keeps a child's destructor from
  // calling back into this window.
  children.swap(children_);
  selectedChild_ = nullptr;
  WindowManager* manager = WindowManager::Current();
  for (Window* child : children) {
    child->parent_ = nullptr;
    if (manager && child->IsRegistered()) manager->RemoveWindow(child);
  }
}

// True when the pointer is over the window or a visible descendant, even one that reaches outside
// it. A hidden window returns early with its flag untouched; Hide has already cleared it.
bool Window::UpdateMouseOver(GuiPoint pointer) {
  if (!IsVisible()) return false;
  const bool wasOver = (state_ & kWindowPointerOver) != 0;
  bool over;
  if (pointerOver_) {
    const float arguments[2] = {pointer.x, pointer.y};
    over = pointerOver_.function(arguments, this, pointerOver_.user) != 0;
  } else {
    const GuiPoint a = GetAbsolutePosition();
    // All four edges count: at x 10 with width 20, the positions 10 to 30 are over.
    over = a.x <= pointer.x && pointer.x <= a.x + width_ && a.y <= pointer.y && pointer.y <= a.y + height_;
  }
  WindowManager* manager = WindowManager::Current();
  if (over && manager) {
    if (style_ & kStyleMouseOverText) manager->SetMouseOverText(mouseOverText_, GetAbsolutePosition());
    // The old flag limits the sound to the moment the pointer enters.
    if ((style_ & kStyleSound) && !wasOver) manager->SendEvent(this, manager->NewEvent(kGuiHoverSound, this));
  }
  // The loop does not stop at the first hit, since the other children must still clear their own
  // flags.
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i]->UpdateMouseOver(pointer)) over = true;
  SetStateFlags(kWindowPointerOver, over);
  return over;
}

int Window::HandleEvent(GuiEvent& event, Window* source) {
  // Commands come before the visibility test, or a hidden window could not be shown by an event.
  if ((handlerMask_ & kHandleCommands) && RunCommand(*this, event)) return 1;
  if (!IsVisible()) return 0;
  int result = 0;
  if ((handlerMask_ & kHandlePointer) && RunPointer(*this, event)) result = 1;
  if (result == 0 && (handlerMask_ & kHandleInput) && IsVisible()) {
    if (event.kind == kGuiInputPressed)
      result = OnInput(event.data[0].AsInt(), event.data[1].AsInt(), event.data[2].AsInt());
    else if (event.kind == kGuiInputReleased)
      result = OnInputReleased(event.data[0].AsInt(), event.data[1].AsInt(), event.data[2].AsInt());
  }
  // An event a child sent up to this window does not go back down.
  if (kind_ != kWindowRoot && source && HasChild(source)) return result;
  // The children get the event even when this window took it; the result is nonzero if either did.
  return result | DispatchEventToChildren(event, source);
}

// Goes in list order and stops at the first child with a nonzero result, so later siblings do not
// see the event. An unregistered child is skipped with its whole subtree.
int Window::DispatchEventToChildren(GuiEvent& event, Window* source) {
  // A handler may add or remove children: the size is read on every turn.
  for (size_t i = 0; i < children_.size(); ++i) {
    Window* child = children_[i];
    if (!child->IsRegistered()) continue;
    if (int result = child->HandleEvent(event, source)) return result;
  }
  return 0;
}

bool Window::IsOutsideParent() const {
  if (!parent_) return false;
  // The position is relative to the parent, so its size and 0 are the limits. A child at x -20
  // with width 20 ends at 0 and still counts as inside.
  return x_ > parent_->GetWidth() || y_ > parent_->GetHeight() || x_ + width_ < 0 || y_ + height_ < 0;
}

bool Window::BeginDraw(int layer) {
  if (!IsVisible() || IsOutsideParent() || layer != Layer()) return false;
  if (windowStyle_ && (style_ & kStyleShowBorders)) DrawWindowBorders(*this);
  // This stays set after the return for the drawing that follows; Draw is what restores the old
  // value.
  GuiDrawing().ignoreGlobalAlpha = IgnoresGlobalAlpha(this);
  return true;
}

void Window::Draw(int layer) {
  if (!IsVisible()) return;
  GuiDrawState& drawing = GuiDrawing();
  const bool saved = drawing.ignoreGlobalAlpha;
  drawing.ignoreGlobalAlpha = IgnoresGlobalAlpha(this);
  if (!IsOutsideParent()) {
    if (draw_ && layer == Layer()) {
      const float arguments[2] = {0, 0};
      draw_.function(arguments, this, draw_.user);
    }
    // Children are visited on every layer, because a child's layer may differ from its parent's.
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->Draw(layer);
  }
  drawing.ignoreGlobalAlpha = saved;
}

void Window::OnClick(int, int) {
  WindowManager* manager = WindowManager::Current();
  if (!manager) return;
  if (state_ & kWindowPointerOver) {
    if (style_ & kStyleSound) manager->SendEvent(this, manager->NewEvent(kGuiClickSound, this));
    // Sending the sound event can run code that hides the window and so clears the flag, hence the
    // second test.
    if (state_ & kWindowPointerOver) Activate();
  }
  // Activate may have changed the focus or the flag, so both are read afresh.
  if (!IsFocused() && (state_ & kWindowPointerOver) && (style_ & kStyleFocusOnClick))
    manager->PostEvent(manager->NewEvent(kGuiFocus), this, nullptr);
}

// The event makes each child that takes commands run its own Show, which carries it down the tree.
// It stops at a child already visible, whose children are not told.
void Window::Show() {
  if (IsVisible()) return;
  state_ = (state_ | kWindowVisible) & ~(kWindowPointerOver | kWindowFocused);
  GuiEvent show;
  show.kind = kGuiShow;
  // Every registered child is told, not only the first that takes it.
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i]->IsRegistered()) children_[i]->HandleEvent(show, nullptr);
}

// Unlike Show, this has no early return: children are told even if the window was hidden already.
void Window::Hide() {
  state_ &= ~(kWindowVisible | kWindowPointerOver);
  if (IsFocused()) {
    if (WindowManager* manager = WindowManager::Current()) manager->SetFocus(nullptr);
  }
  // Covers the case without a manager, where nobody else clears the flag.
  state_ &= ~kWindowFocused;
  GuiEvent hide;
  hide.kind = kGuiHide;
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i]->IsRegistered()) children_[i]->HandleEvent(hide, nullptr);
}

void Window::CallScriptEvent(const char* name, int) {
  WindowManager* manager = WindowManager::Current();
  lua_State* L = manager ? manager->ScriptState() : nullptr;
  if (!name || !L) return;
  const int top = lua_gettop(L);
  const int object = ClassBind::GetCachedObject(L, this);
  bool indexable = lua_istable(L, object);
  if (lua_type(L, object) == LUA_TUSERDATA && lua_getmetatable(L, object)) {
    lua_pop(L, 1);
    indexable = true;   // a userdata without a metatable cannot be indexed
  }
  if (indexable) {
    lua_pushcfunction(L, manager->ScriptErrorFunction());
    // The error handler must lie below the function and its arguments, as lua_pcall takes it by
    // stack index.
    const int handler = lua_gettop(L);
    lua_pushcfunction(L, CallEventFunction);
    lua_pushvalue(L, object);
    lua_pushstring(L, name);
    lua_pcall(L, 2, 0, handler);
  }
  // Drops the object, the handler and any error message, so the stack is as high as before on
  // every path.
  lua_settop(L, top);
}

void Window::SetSelectedChild(Window* child) {
  if (!child) {
    // Null means this window itself: it is selected in its parent, or directly when it has none.
    if (parent_) parent_->SetSelectedChild(this);
    else Select();
    return;
  }
  // Only a child is kept: it clears itself from here when it goes.
  if (!HasChild(child)) return;
  if (selectedChild_) {
    // The bit is changed here as well as in Deselect and Select, so it holds even if an override
    // leaves it alone.
    selectedChild_->state_ &= ~kWindowSelected;
    selectedChild_->Deselect();
  }
  selectedChild_ = child;
  child->state_ |= kWindowSelected;
  child->Select();
}

void Window::SetColor(uint32_t color) {
  color_ = color;
  if (style_ & kStyleUseVertexColors) SetVertexColors(color, color, color, color);
}

// Only the top byte changes: 0xFF102030 at 0.5 becomes 0x80102030. The vertex colours keep their
// alpha.
void Window::SetAlpha(float alpha) { color_ = (color_ & 0x00FFFFFFu) | uint32_t(AlphaByte(alpha)) << 24; }

void Window::SetVertexColors(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  vertexColors_[0] = c0;
  vertexColors_[1] = c1;
  vertexColors_[2] = c2;
  vertexColors_[3] = c3;
}

void Window::SetVertexColorAlphas(float a0, float a1, float a2, float a3) {
  const float alphas[4] = {a0, a1, a2, a3};
  for (int i = 0; i < 4; ++i) vertexColors_[i] = (vertexColors_[i] & 0x00FFFFFFu) | uint32_t(AlphaByte(alphas[i])) << 24;
}

void Window::ResetStyle() {
  style_ = 0;
  // Layer 3 with no title centering.
  properties_ = 3;
  fontScale_ = 1.0f;
}

void Window::SetProperty(int id, int value) {
  // Values are cut to their bits, so layer 9 is stored as 1; the other property is left as it was.
  if (id == kPropertyLayer) properties_ = (properties_ & ~0x7u) | (uint32_t(value) & 0x7u);
  else if (id == kPropertyTitleCentering) properties_ = (properties_ & ~0x18u) | (uint32_t(value) & 0x3u) << 3;
  else FatalError("invalid property in SetProperty");
}

int Window::GetProperty(int id) const {
  if (id == kPropertyLayer) return Layer();
  if (id == kPropertyTitleCentering) return TitleCentering();
  FatalError("Invalid property in GetProperty");
}

void Window::SetName(const char* name) {
  const char* text = name ? name : "";
  const size_t length = strnlen(text, sizeof name_ - 1);
  // memmove allows the argument to be name_ itself.
  std::memmove(name_, text, length);
  name_[length] = '\0';
  keyCrc_ = Crc32String(name_);
}

void Window::Register() {
  WindowManager* manager = WindowManager::Current();
  if (registered_ || !manager) return;
  char plain[kWindowNameSize];
  std::memcpy(plain, name_, sizeof plain);
  char key[kWindowNameSize + 32];
  // Name "menu" in group 12 gives "menu#000012"; without a name, number 7 gives "win00007#000012".
  if (plain[0]) std::snprintf(key, sizeof key, "%s#%06u", plain, unsigned(groupId_));
  else std::snprintf(key, sizeof key, "win%05d#%06u", manager->NextAutoName(), unsigned(manager->GroupId()));
  // The key is cut at 63 characters.
  SetName(key);
  groupId_ = manager->GroupId();
  manager->AddWindow(this);
  registered_ = true;
  if (parent_) {
    Window* parent = parent_;
    parent_ = nullptr;
    parent->AddChild(this);
  }
  // Runs last, when the key is set and the manager has the window.
  OnCreate();
}

}  // namespace vv
