#pragma once

// A scrollable, zoomable plane of small image windows that a menu shows
// behind its buttons. A grid of background sections (up to 6 columns x 4
// rows) gives the coordinate frame; windows sit on sections; a selector
// pulses over the selected window; groups of windows flash into view one
// after another; the view pans and zooms with eased animations whose start
// and end reach the scripts as EVENT_MENU_TRIGGER_REF messages (argument
// MENUTRIGGER_MENUMAP_..., data word the menu reference) while a menu
// reference is set. Scripts reach it through the global object `MenuMap`.
//
// The windows are SimpleButtons registered with the window manager, which
// owns them: the map keeps their handles, so windows the manager removed
// first (its own teardown) are simply gone for the map.

#include <cstdint>
#include <vector>

#include "script/Lua.h"
#include "ui/Window.h"

namespace vv {

class GuiResource;
class MessageQueue;
struct Material;

enum MenuMapTrigger : int {
  kMapMoveStart = 0,
  kMapMoveEnd = 1,
  kMapZoomStart = 2,
  kMapZoomEnd = 3,
};

class MenuMap {
 public:
  static constexpr int kColumns = 6;
  static constexpr int kRows = 4;
  static constexpr float kMoveRate = 3.3333333f;    // a move lasts 0.3 s
  static constexpr float kZoomSeconds = 1.0f;
  static constexpr float kFlashSeconds = 0.1f;
  static constexpr int kWindowLayer = 3;
  static constexpr int kNoMenu = -1;

  struct Section {
    bool present = false;
    GuiPoint position;            // on the map, from the layout
    GuiPoint size;
    float uv[4] = {0, 0, 1, 1};
    GuiResource* image = nullptr;
  };

  struct WindowRecord {
    GuiPoint position;            // relative to its section
    GuiPoint mapPosition;
    GuiPoint size;
    float alpha = 1.0f;
    int key = 0;
    int value = -1;
    int column = 0, row = 0;      // 0-based
    bool offScreen = false;
    bool visible = true;
    bool selected = false;
    bool fading = false;
    int fadeStage = 0;            // 0 the white flash, 1 its fade
    float fadeStart = 0;
    float fadeDuration = 0;
    int group = 0;
    uint32_t window = 0;          // the SimpleButton's handle
  };

  // Registers the global `MenuMap` in the state (none without one) and
  // posts its triggers to the queue (the program's queue when null).
  explicit MenuMap(lua_State* L, MessageQueue* queue = nullptr);
  ~MenuMap();
  MenuMap(const MenuMap&) = delete;
  MenuMap& operator=(const MenuMap&) = delete;

  void Enable() { enabled_ = true; }
  void Disable() { enabled_ = false; }
  bool Enabled() const { return enabled_; }
  // Disabled, clocks and zoom back, no selection, selector or menu
  // reference, every window removed and every section gone.
  void Reset();

  // Column 0-5, row 0-3; the sections are laid out again.
  void AddBackground(int column, int row, GuiPoint size, GuiResource* image, const float uv[4]);
  const Section& GetSection(int column, int row) const { return sections_[row][column]; }
  void SetMapPosition(GuiPoint position, bool animate);
  GuiPoint MapPosition() const { return position_; }
  void SetMapZoom(float zoom, bool animate);
  float Zoom() const { return zoom_; }
  // The registry reference of the value at the index becomes the menu
  // reference, releasing the previous one (nil: none).
  void SetMenu(lua_State* L, int index);
  int MenuReference() const { return menu_; }

  // A new window on the section (0-based column and row); its key, or -1
  // without a window manager.
  int AddWindow(GuiPoint position, GuiPoint size, GuiResource* resource, int group, int value, int column, int row);
  void RemoveWindow(int key);
  const WindowRecord* FindWindow(int key) const;
  // A column or row below 0 keeps the window's section.
  void SetWindowPosition(int key, GuiPoint position, int column = -1, int row = -1);
  // The group's hidden windows flash into view one after another.
  void FadeWindowGroup(int group, float duration, float step);
  void SetWindowGroupVisible(int group, bool visible);
  void SetSelectedWindow(int key);
  void SetSelectorResource(GuiResource* resource);
  void SetDrawSelector(bool on) { drawSelector_ = on; }
  // What the flashes are drawn with (the front end's flat material); the
  // window manager's blank material when none is given.
  void SetFlashMaterial(const Material* material) { flashMaterial_ = material; }

  // The front end's calls around root layer 1, while enabled.
  void UpdateMove();
  void Draw(int ms);

  float Clock() const { return clock_; }
  const std::vector<WindowRecord>& Records() const { return windows_; }
  // The window of a record while the manager has it.
  static Window* WindowOf(const WindowRecord& record);
  Window* Selector() const;

 private:
  void LayOutSections();
  GuiPoint SectionPosition(int column, int row) const;
  WindowRecord* Find(int key);
  void PostTrigger(int trigger);
  void ReleaseMenu();
  void RemoveAllWindows();
  void DrawFlash(const Window& window, float alpha);
  // Each record's window while the manager has it, else null.
  std::vector<Window*> LiveWindows() const;
  Window* MakeSelector();

  lua_State* state_;
  MessageQueue* queue_;
  int object_ = LUA_NOREF;        // registry reference of the script object
  bool enabled_ = false;
  float clock_ = 0;
  int menu_ = kNoMenu;
  bool drawSelector_ = false;
  uint32_t selector_ = 0;
  GuiResource* selectorResource_ = nullptr;
  float selectorClock_ = 0;
  float zoom_ = 1.0f;
  bool zooming_ = false;
  float zoomStart_ = 0, zoomFrom_ = 1, zoomTo_ = 1;
  GuiPoint position_;
  bool moving_ = false;
  float moveStart_ = 0;
  GuiPoint moveFrom_, moveTo_;
  Section sections_[kRows][kColumns];
  std::vector<WindowRecord> windows_;
  int nextKey_ = 0;
  const Material* flashMaterial_ = nullptr;
};

// The global `MenuMap` for the map, and its end: the global becomes nil and
// the object kept by a script does nothing. Called by the map itself.
int RegisterMenuMapObject(lua_State* L, MenuMap* map);
void UnregisterMenuMapObject(lua_State* L, int object);

}  // namespace vv
