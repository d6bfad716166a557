#pragma once

// The base of every element of the scripted GUI: a rectangle of the 640 x 480
// virtual screen placed relative to its parent, with a title, a colour,
// a layer, flags, native callbacks and children in order. A window takes
// events from the window manager, turns them into calls of its script
// object's functions, and draws itself on its own layer of the seven that
// are drawn in turn. Registered windows (InitFromScript) are owned by the
// window manager, which deletes them.
//
// The virtual operations keep one fixed order that every widget follows.

#include <cstdint>
#include <string>
#include <vector>

#include "script/ClassBind.h"
#include "script/Lua.h"

namespace vv {

class GuiResource;
class WindowManager;
struct GuiEvent;
struct WindowStyle;

struct GuiPoint {
  float x = 0, y = 0;
};

// Window kinds.
enum WindowKind : int {
  kWindowRoot = 0,
  kWindowFrame = 1,
  kWindowList = 2,
  kWindowButton = 3,
  kWindowStatusBar = 4,
  kWindowCheckBox = 5,
  kWindowProgressBar = 7,
  kWindowEditText = 8,
  kWindowSlider = 9,
  kWindowStaticText = 10,
  kWindowButtonGroup = 11,
  kWindowSimpleButton = 12,
  kWindowVirtualKeyboard = 14,
  kWindowListBox = 15,
  kWindowInputHandler = 16,
  kWindowButtonBar = 17,
};

// State flags.
enum : uint32_t {
  kWindowVisible = 0x2,
  kWindowPointerOver = 0x4,
  kWindowFocused = 0x8,
  kWindowSelected = 0x10,
  kWindowExclusive = 0x20,
};

// Style flags.
enum : uint32_t {
  kStyleMouseOverText = 0x1,
  kStyleShowBorders = 0x2,
  kStyleFocusOnClick = 0x4,
  kStyleCallParentOnAction = 0x8,
  kStyleDrawBackgroundColor = 0x10,
  kStyleSound = 0x20,
  kStyleUseVertexColors = 0x80,
  kStyleWordWrap = 0x400,
  kStyleIgnoreGlobalAlpha = 0x800,
};

// Handler mask bits: which of the manager's handlers a window takes.
enum : uint32_t {
  kHandleCommands = 0x1,
  kHandlePointer = 0x2,
  kHandleInput = 0x4,
};

// Property ids of SetProperty and GetProperty.
enum : int {
  kPropertyLayer = 4096,
  kPropertyTitleCentering = 8192,
};

// Title centering bits.
enum : int {
  kTitleCenterNone = 0,
  kTitleCenterX = 1,
  kTitleCenterY = 2,
  kTitleCenterXY = 3,
};

inline constexpr int kWindowLayers = 7;   // layers 0 to 6 are drawn; 7 never
inline constexpr int kWindowNameSize = 64;

// A native callback: (argument record, window, user word). The input
// callback's first float is the input code, the pointer-over callback's
// record the pointer position (its answer: whether the pointer is over the
// window), the draw callback's two zeros, the action callback's first float
// a widget value.
using WindowCallback = int (*)(const float* arguments, class Window* window, void* user);

struct WindowCallbackSlot {
  WindowCallback function = nullptr;
  void* user = nullptr;
  explicit operator bool() const { return function != nullptr; }
};

// Bound to scripts: the window classes share the window methods through this
// base.
class Window : public ClassBind {
 public:
  explicit Window(int kind);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  virtual ~Window();
  virtual float GetWidth() const { return width_; }
  virtual float GetHeight() const { return height_; }
  virtual GuiPoint GetAbsolutePosition() const;
  virtual GuiPoint GetPosition() const { return {x_, y_}; }
  virtual GuiPoint GetSize() const { return {width_, height_}; }
  virtual float GetTextLineAdjust() const { return textLineAdjust_; }
  virtual void SetTextLineAdjust(float adjust) { textLineAdjust_ = adjust; }
  virtual float GetFontScale() const { return fontScale_; }
  virtual void SetPosition(float x, float y);
  virtual void SetPosition(GuiPoint point) { SetPosition(point.x, point.y); }
  virtual void SetSize(float width, float height);
  virtual void SetSize(GuiPoint size) { SetSize(size.x, size.y); }
  virtual void AddChild(Window* child);
  virtual void RemoveChild(Window* child);
  virtual bool HasChild(const Window* child) const;
  virtual void RemoveAllChildren();
  virtual bool IsGroup() const { return false; }
  virtual bool UpdateMouseOver(GuiPoint pointer);
  virtual void AttachResource(GuiResource*) {}
  virtual void DetachResource(GuiResource*) {}
  virtual int HandleEvent(GuiEvent& event, Window* source);
  virtual int DispatchEventToChildren(GuiEvent& event, Window* source);
  virtual bool BeginDraw(int layer);
  virtual void Draw(int layer);
  virtual int Activate() { return 0; }
  virtual bool OnInput(int, int, int) { return false; }
  virtual bool OnInputReleased(int, int, int) { return false; }
  virtual void OnPointerEvent1(int, int) {}
  virtual void OnClick(int x, int y);
  virtual void OnPointerEvent4(int, int) {}
  virtual void OnPointerEvent3(int, int) {}
  virtual void OnPointerEvent5(int, int) {}
  virtual void SetFocusedFlag() { state_ |= kWindowFocused; }
  virtual void ClearFocusedFlag() { state_ &= ~kWindowFocused; }
  virtual void Show();
  virtual void Hide();
  virtual void OnChildAction(Window*) {}
  virtual void Select() { state_ |= kWindowSelected; }
  virtual void Deselect() { state_ &= ~kWindowSelected; }
  virtual void OnCreate() {}
  virtual void CallScriptEvent(const char* name, int value);
  virtual void SetSelectedChild(Window* child);
  virtual void SetColor(uint32_t color);
  virtual void SetAlpha(float alpha);
  virtual float GetAlpha() const { return float(color_ >> 24) / 255.0f; }
  virtual void SetVertexColors(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
  virtual void SetVertexColorAlphas(float a0, float a1, float a2, float a3);
  virtual void SetTitle(const std::u16string& title) { title_ = title; }
  virtual void SetToolTip(const std::string& text) { toolTip_ = text; }
  virtual void ResetStyle();
  virtual void SetStyleFlags(uint32_t bits) { style_ |= bits; }
  virtual void ClearStyleFlags(uint32_t bits) { style_ &= ~bits; }
  virtual bool HasStyleFlag(uint32_t bits) const { return (style_ & bits) != 0; }
  virtual void SetProperty(int id, int value);
  virtual int GetProperty(int id) const;
  virtual void SetInputCallback(WindowCallback f, void* user) { input_ = {f, user}; }
  virtual void SetActionCallback(WindowCallback f, void* user) { action_ = {f, user}; }
  virtual void SetMouseOverCallback(WindowCallback f, void* user) { pointerOver_ = {f, user}; }
  virtual void SetDrawCallback(WindowCallback f, void* user) { draw_ = {f, user}; }
  virtual void InitFromScript(lua_State* L);
  virtual bool SetScriptProperty(lua_State* L, const char* key, int valueIndex);
  virtual bool Clone(lua_State*) { return false; }

  int Kind() const { return kind_; }
  const std::u16string& Title() const { return title_; }
  const std::string& ToolTip() const { return toolTip_; }
  const std::string& MouseOverText() const { return mouseOverText_; }
  void SetMouseOverText(const std::string& text) { mouseOverText_ = text; }
  // The plain name before registration, the registry key after it.
  const char* Name() const { return name_; }
  uint32_t GroupId() const { return groupId_; }
  uint32_t KeyCrc() const { return keyCrc_; }
  uint32_t Handle() const { return handle_; }
  bool IsRegistered() const { return registered_; }
  int MenuExempt() const { return menuExempt_; }
  void SetMenuExempt(int exempt) { menuExempt_ = exempt; }
  uint32_t Color() const { return color_; }
  const uint32_t* ColorWord() const { return &color_; }
  const uint32_t* VertexColors() const { return vertexColors_; }
  Window* Parent() const { return parent_; }
  Window* SelectedChild() const { return selectedChild_; }
  const std::vector<Window*>& Children() const { return children_; }
  uint32_t State() const { return state_; }
  bool IsVisible() const { return (state_ & kWindowVisible) != 0; }
  bool IsFocused() const { return (state_ & kWindowFocused) != 0; }
  void SetStateFlags(uint32_t bits, bool on) { state_ = on ? state_ | bits : state_ & ~bits; }
  uint32_t Style() const { return style_; }
  int Layer() const { return int(properties_ & 0x7); }
  int TitleCentering() const { return int((properties_ >> 3) & 0x3); }
  const WindowStyle* GetWindowStyle() const { return windowStyle_; }
  void SetWindowStyle(const WindowStyle* style) { windowStyle_ = style; }
  uint32_t HandlerMask() const { return handlerMask_; }
  void SetHandlerMask(uint32_t mask) { handlerMask_ = mask; }
  const WindowCallbackSlot& InputCallback() const { return input_; }
  const WindowCallbackSlot& ActionCallback() const { return action_; }
  const WindowCallbackSlot& MouseOverCallback() const { return pointerOver_; }
  const WindowCallbackSlot& DrawCallback() const { return draw_; }

  // Whether the window lies wholly outside its parent (touching edges count
  // as inside); false without a parent.
  bool IsOutsideParent() const;

 protected:
  // The registration steps after the creation table (key, index, parent,
  // OnCreate), for classes that register without a table.
  void Register();
  // The plain name (cut at 63 characters) and its key CRC.
  void SetName(const char* name);

  int kind_;
  std::u16string title_;
  std::string toolTip_;
  std::string mouseOverText_;

 private:
  friend class WindowManager;  // keeps the name-index links

  int bucket_ = -1;
  Window* nextInBucket_ = nullptr;
  Window* selectedChild_ = nullptr;
  char name_[kWindowNameSize] = {};
  uint32_t groupId_ = 0;
  uint32_t keyCrc_ = 0;
  uint32_t handle_ = 0;
  int menuExempt_ = 0;
  bool registered_ = false;
  bool retired_ = false;   // removed during a dispatch, deleted after it

 protected:
  float fontScale_ = 1.0f;
  float textLineAdjust_ = 0.0f;
  uint32_t color_ = 0xFFFFFFFFu;
  uint32_t vertexColors_[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  Window* parent_ = nullptr;
  float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  uint32_t state_ = kWindowVisible;
  uint32_t style_ = 0;
  uint32_t properties_ = 3;   // bits 0-2 the layer, 3-4 the title centering
  const WindowStyle* windowStyle_ = nullptr;
  uint32_t handlerMask_ = kHandleCommands;
  WindowCallbackSlot input_, pointerOver_, draw_, action_;
  std::vector<Window*> children_;
};

// The process-wide count of windows constructed (the last handle given).
uint32_t WindowHandleCounter();

}  // namespace vv
