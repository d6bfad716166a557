/*
 * Keeps a plane of image windows and draws it under a pan and a zoom. Sections give the origins,
 * each window record stores its place on the plane as section origin plus offset, and Draw turns
 * that place into screen coordinates before painting. Windows are held as manager handles and
 * looked up again when needed, so one the manager has dropped is skipped. Pan, zoom and fades are
 * timed by clock_, which Draw advances and UpdateMove only reads. Sections must be added before
 * the windows that sit on them, because a later layout leaves stored plane positions alone.
 */
#include "gui/MenuMap.h"

#include <algorithm>
#include <cmath>

#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "render/Material.h"
#include "script/ScriptHost.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/SimpleButton.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

constexpr float kScreenWidth = 640.0f, kScreenHeight = 480.0f;
constexpr float kHalfPi = 1.5707964f;

// The eased share of an animation at t (0 to 1): fast at first, slow at
// the end.
float Ease(float t) { return 1.0f - (1.0f - t) * (1.0f - t); }

float GlobalAlpha() {
  const WindowManager* manager = WindowManager::Current();
  return manager ? manager->GlobalAlpha() : 1.0f;
}

}  // namespace

MenuMap::MenuMap(lua_State* L, MessageQueue* queue) : state_(L), queue_(queue) {
  windows_.reserve(50);
  if (state_) object_ = RegisterMenuMapObject(state_, this);
  MakeSelector();
}

MenuMap::~MenuMap() {
  // The state may have gone before the map: only the live one is touched.
  if (state_ && state_ == ScriptHostBindingState()) UnregisterMenuMapObject(state_, object_);
  else state_ = nullptr;
  // A selector is found only through a live manager, so Current() is not null here. Clearing the
  // handle afterwards keeps Reset from looking the removed window up to detach its resource.
  if (Window* selector = Selector()) WindowManager::Current()->RemoveWindow(selector);
  selector_ = 0;
  Reset();
}

Window* MenuMap::WindowOf(const WindowRecord& record) {
  WindowManager* manager = WindowManager::Current();
  return manager && record.window ? manager->FindWindowByHandle(record.window) : nullptr;
}

// The result runs parallel to windows_, so index i means the same window in both. The pointers are
// good for the current pass only and are not kept.
std::vector<Window*> MenuMap::LiveWindows() const {
  std::vector<Window*> live(windows_.size(), nullptr);
  WindowManager* manager = WindowManager::Current();
  if (!manager) return live;
  // The records hold their windows' handles in rising order (each window is
  // made after those before it): one pass over the manager's windows finds
  // them all.
  auto byHandle = [](const WindowRecord& record, uint32_t handle) { return record.window < handle; };
  for (Window* window : manager->Windows()) {
    auto at = std::lower_bound(windows_.begin(), windows_.end(), window->Handle(), byHandle);
    if (at != windows_.end() && at->window == window->Handle()) live[size_t(at - windows_.begin())] = window;
  }
  return live;
}

Window* MenuMap::Selector() const {
  WindowManager* manager = WindowManager::Current();
  return manager && selector_ ? manager->FindWindowByHandle(selector_) : nullptr;
}

// Returns the existing selector or makes a new one, so a selector the manager removed comes back
// with its resource on the next call. Without a manager it returns null and a later call tries
// again.
Window* MenuMap::MakeSelector() {
  if (Window* selector = Selector()) return selector;
  if (!WindowManager::Current()) return nullptr;
  auto* selector = new SimpleButton();
  selector->SetMenuExempt(1);
  if (selectorResource_) selector->AttachResource(selectorResource_);
  selector_ = selector->Handle();
  return selector;
}

void MenuMap::RemoveAllWindows() {
  WindowManager* manager = WindowManager::Current();
  std::vector<WindowRecord> windows;
  // The records leave the map before any window is removed, so windows_ is already empty while the
  // manager works.
  windows.swap(windows_);
  for (const WindowRecord& record : windows)
    if (Window* window = WindowOf(record)) manager->RemoveWindow(window);
}

void MenuMap::ReleaseMenu() {
  // The reference belongs to one Lua state's registry; once that state is no longer the bound one
  // there is nothing to release and only the number is forgotten.
  if (menu_ != kNoMenu && state_ && state_ == ScriptHostBindingState()) luaL_unref(state_, LUA_REGISTRYINDEX, menu_);
  menu_ = kNoMenu;
}

// Running animations are dropped without their end triggers. Keys start again from 0, so a key
// kept from before can name a new window afterwards.
void MenuMap::Reset() {
  enabled_ = false;
  clock_ = selectorClock_ = 0;
  zoom_ = 1.0f;
  zooming_ = moving_ = false;
  nextKey_ = 0;
  drawSelector_ = false;
  SetSelectorResource(nullptr);
  ReleaseMenu();
  RemoveAllWindows();
  for (auto& row : sections_)
    for (Section& section : row) section = Section{};
}

void MenuMap::LayOutSections() {
  // Rows stack from the top, each as high as its first column's section;
  // the sections of a row follow one another from the left.
  float y = 0;
  for (auto& row : sections_) {
    float x = 0;
    for (Section& section : row) {
      // An absent section takes no width: with sections 256 wide in columns 0 and 2 only, column 2
      // starts at x = 256.
      if (!section.present) continue;
      section.position = {x, y};
      x += section.size.x;
    }
    if (row[0].present) y += row[0].size.y;
  }
}

void MenuMap::AddBackground(int column, int row, GuiPoint size, GuiResource* image, const float uv[4]) {
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return;
  Section& section = sections_[row][column];
  section.present = true;
  section.size = size;
  section.image = image;
  std::copy(uv, uv + 4, section.uv);
  LayOutSections();
}

// Outside the grid, or for an absent section, the origin is (0, 0), so a window's offset then
// counts directly as its plane position.
GuiPoint MenuMap::SectionPosition(int column, int row) const {
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return {};
  const Section& section = sections_[row][column];
  return section.present ? section.position : GuiPoint{};
}

void MenuMap::PostTrigger(int trigger) {
  if (menu_ == kNoMenu) return;
  MessageQueue* queue = queue_ ? queue_ : MessageQueue::Instance();
  if (!queue) return;
  Message message;
  message.id = EVENT_MENU_TRIGGER_REF;
  message.SetCategory();
  message.argument = trigger;
  message.player = Message::kCurrentPlayer;
  message.data = MessageData::Int(menu_);
  queue->Post(message);
}

// A jump cancels a running move and posts nothing. An animated call during a move starts over from
// the point reached so far, and only the last move posts its end.
void MenuMap::SetMapPosition(GuiPoint position, bool animate) {
  if (!animate) {
    position_ = position;
    moving_ = false;
    return;
  }
  PostTrigger(kMapMoveStart);
  moving_ = true;
  moveStart_ = clock_;
  moveFrom_ = position_;
  moveTo_ = position;
}

void MenuMap::UpdateMove() {
  if (!moving_) return;
  // Kept linear here and eased below: 0.15 s into a move t is 0.5 and Ease gives 0.75, so a move
  // from 0 to 100 stands at 75.
  const float t = (clock_ - moveStart_) * kMoveRate;
  if (t >= 1.0f) {
    // The target is assigned rather than interpolated, so the move ends exactly on it, and moving_
    // is cleared so the end is posted once.
    position_ = moveTo_;
    moving_ = false;
    PostTrigger(kMapMoveEnd);
    return;
  }
  const float f = Ease(std::max(t, 0.0f));
  position_ = {moveFrom_.x + (moveTo_.x - moveFrom_.x) * f, moveFrom_.y + (moveTo_.y - moveFrom_.y) * f};
}

void MenuMap::SetMapZoom(float zoom, bool animate) {
  if (!animate) {
    zoom_ = zoom;
    zooming_ = false;
    return;
  }
  PostTrigger(kMapZoomStart);
  zooming_ = true;
  zoomStart_ = clock_;
  zoomFrom_ = zoom_;
  zoomTo_ = zoom;
}

void MenuMap::SetMenu(lua_State* L, int index) {
  // The old reference goes first, so a call with a foreign state still leaves the map without a
  // menu.
  ReleaseMenu();
  if (!L || L != state_) return;
  // luaL_ref pops the value it stores; the pushed copy keeps the caller's stack as it was.
  lua_pushvalue(L, index);
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  menu_ = reference == LUA_REFNIL || reference == LUA_NOREF ? kNoMenu : reference;
}

int MenuMap::AddWindow(GuiPoint position, GuiPoint size, GuiResource* resource, int group, int value, int column,
                       int row) {
  if (!WindowManager::Current()) return -1;
  auto* button = new SimpleButton();
  button->SetMenuExempt(1);
  button->ClearStyleFlags(kStyleIgnoreGlobalAlpha);
  if (resource) button->AttachResource(resource);
  button->SetPosition(position);
  button->SetSize(size);
  WindowRecord record;
  record.position = position;
  const GuiPoint section = SectionPosition(column, row);
  record.mapPosition = {section.x + position.x, section.y + position.y};
  record.size = size;
  record.key = nextKey_++;
  record.value = value;
  record.column = column;
  record.row = row;
  record.group = group;
  record.window = button->Handle();
  // Appending can move the records, so a pointer from Find or FindWindow must not be held across
  // this call.
  windows_.push_back(record);
  return record.key;
}

MenuMap::WindowRecord* MenuMap::Find(int key) {
  for (WindowRecord& record : windows_)
    if (record.key == key) return &record;
  return nullptr;
}

const MenuMap::WindowRecord* MenuMap::FindWindow(int key) const {
  return const_cast<MenuMap*>(this)->Find(key);
}

void MenuMap::RemoveWindow(int key) {
  WindowRecord* record = Find(key);
  if (!record) return;
  if (Window* window = WindowOf(*record)) WindowManager::Current()->RemoveWindow(window);
  // Erasing shifts the later records down and keeps the handles in rising order, which the binary
  // search in LiveWindows depends on. Swapping with the last record would break it.
  windows_.erase(windows_.begin() + (record - windows_.data()));
}

// Only the record changes; the next Draw moves the window itself. A new section is taken only when
// both column and row are 0 or more.
void MenuMap::SetWindowPosition(int key, GuiPoint position, int column, int row) {
  WindowRecord* record = Find(key);
  if (!record) return;
  if (column >= 0 && row >= 0) {
    record->column = column;
    record->row = row;
  }
  record->position = position;
  const GuiPoint section = SectionPosition(record->column, record->row);
  record->mapPosition = {section.x + position.x, section.y + position.y};
}

// Windows already visible are left alone and take no turn. With a step of 0.2 the third hidden
// window starts 0.4 s after the call; all are marked visible at once, and Draw holds each back
// until its fadeStart.
void MenuMap::FadeWindowGroup(int group, float duration, float step) {
  int i = 0;
  for (WindowRecord& record : windows_) {
    if (record.group != group || record.visible) continue;
    record.fadeStart = clock_ + float(i++) * step;
    record.fadeStage = 0;
    record.fading = true;
    record.visible = true;
    record.alpha = 0;
    record.fadeDuration = duration;
  }
}

void MenuMap::SetWindowGroupVisible(int group, bool visible) {
  for (WindowRecord& record : windows_)
    if (record.group == group) record.visible = visible;
}

void MenuMap::SetSelectedWindow(int key) {
  // A key that matches no record, such as -1, clears the selection.
  for (WindowRecord& record : windows_) record.selected = record.key == key;
  selectorClock_ = 0;
}

void MenuMap::SetSelectorResource(GuiResource* resource) {
  Window* selector = Selector();
  if (selector && selectorResource_) selector->DetachResource(selectorResource_);
  selectorResource_ = resource;
  if (!resource) return;
  if ((selector = MakeSelector())) selector->AttachResource(resource);
}

void MenuMap::DrawFlash(const Window& window, float alpha) {
  WindowManager* manager = WindowManager::Current();
  if (!manager) return;
  GuiDrawState& drawing = GuiDrawing();
  // The drawing state is shared, so it is saved here and put back whole after the quad.
  const GuiDrawState saved = drawing;
  drawing.vertexColorsOn = false;
  drawing.ignoreGlobalAlpha = true;   // the global alpha is in the colour already
  const float opacity = std::clamp(GlobalAlpha() * alpha, 0.0f, 1.0f);
  // White with the opacity in the top byte: 0.5 rounds to 128 and gives 0x80FFFFFF.
  const uint32_t color = uint32_t(std::lround(opacity * 255.0f)) << 24 | 0xFFFFFFu;
  const GuiPoint at = window.GetPosition();
  const GuiRect screen{at.x * drawing.scaleX, at.y * drawing.scaleY, window.GetWidth() * drawing.scaleX,
                       window.GetHeight() * drawing.scaleY};
  static const float kWhole[4] = {0, 0, 1, 1};
  DrawQuad(screen, kWhole, flashMaterial_ ? flashMaterial_ : &manager->BlankMaterial(), color);
  drawing = saved;
}

void MenuMap::Draw(int ms) {
  const float seconds = float(ms) * 0.001f;
  clock_ += seconds;
  selectorClock_ += seconds;
  if (zooming_) {
    const float t = (clock_ - zoomStart_) / kZoomSeconds;
    if (t >= 1.0f) {
      zoom_ = zoomTo_;
      zooming_ = false;
      PostTrigger(kMapZoomEnd);
    } else {
      // Half a second into a zoom from 1 to 3 the eased share is 0.75, so zoom_ is 2.5.
      zoom_ = zoomFrom_ + (zoomTo_ - zoomFrom_) * Ease(std::max(t, 0.0f));
    }
  }

  // Placement on the 640 x 480 screen, c = 1 / zoom: a window wholly off
  // the screen is marked and not drawn.
  const std::vector<Window*> live = LiveWindows();
  const float c = 1.0f / zoom_;
  for (size_t i = 0; i < windows_.size(); ++i) {
    WindowRecord& record = windows_[i];
    // The pan is scaled by c before the subtraction and again with the result: at zoom 2, plane x
    // 400 and pan 100 give (400 - 50) * 0.5 = 175.
    const float left = (record.mapPosition.x - position_.x * c) * c;
    const float top = (record.mapPosition.y - position_.y * c) * c;
    const float right = (record.mapPosition.x + record.size.x - position_.x * c) * c;
    const float bottom = (record.mapPosition.y + record.size.y - position_.y * c) * c;
    // A window that just touches an edge still counts as on screen. One that is off keeps its
    // former window position, which does no harm since the drawing loop skips it.
    record.offScreen = left > kScreenWidth || right < 0 || top > kScreenHeight || bottom < 0;
    if (record.offScreen) continue;
    if (Window* window = live[i]) {
      window->SetPosition(left, top);
      window->SetSize(record.size.x * c, record.size.y * c);
    }
  }

  // A wave with a period of 1.2 s: 0.5 when the selection changes, 1 after 0.3 s and 0 after 0.9
  // s.
  const float pulse = (std::cos(selectorClock_ * kMoveRate * kHalfPi - kHalfPi) + 1.0f) * 0.5f;
  for (size_t i = 0; i < windows_.size(); ++i) {
    WindowRecord& record = windows_[i];
    Window* window = live[i];
    if (!record.visible || record.offScreen || !window) continue;
    if (record.fading) {
      float h = clock_ - record.fadeStart;
      // Its turn in the group has not come yet.
      if (h < 0) continue;
      if (record.fadeStage == 0 && h >= kFlashSeconds) {
        record.fadeStage = 1;
        // The start moves on by the flash length rather than to the current clock, so a late frame
        // loses no time: at h = 0.13 the fade is already 0.03 s old.
        record.fadeStart += kFlashSeconds;
        h -= kFlashSeconds;
      }
      // Testing for a duration of 0 or less here also guards the division below. A finished fade
      // falls through to the normal drawing in the same frame.
      if (record.fadeStage == 1 && (record.fadeDuration <= 0 || h >= record.fadeDuration)) {
        record.fading = false;
        record.alpha = 1.0f;
      } else {
        // The white rises from 0 to 1 over an empty place, then falls back to 0 over the window,
        // which is drawn beneath it from stage 1 on.
        const float flash = record.fadeStage == 0 ? h / kFlashSeconds : 1.0f - h / record.fadeDuration;
        if (record.fadeStage == 1) {
          window->SetAlpha(1.0f);
          window->Draw(kWindowLayer);
        }
        DrawFlash(*window, flash);
        continue;
      }
    }
    window->SetAlpha(1.0f);
    window->Draw(kWindowLayer);
    if (drawSelector_ && record.selected && selectorResource_) {
      Window* selector = MakeSelector();
      if (!selector) continue;
      const float width = GetResourceWidth(selectorResource_), height = GetResourceHeight(selectorResource_);
      const GuiPoint at = window->GetPosition();
      selector->SetSize(width, height);
      // Centred on the window at the resource's own size, so the zoom does not scale it: a
      // selector 100 wide over a window 80 wide at x = 100 goes to x = 90.
      selector->SetPosition(at.x + (window->GetWidth() - width) * 0.5f, at.y + (window->GetHeight() - height) * 0.5f);
      selector->SetAlpha(pulse * GlobalAlpha());
      selector->Draw(kWindowLayer);
    }
  }
}

}  // namespace vv
