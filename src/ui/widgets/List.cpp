/*
 * Keeps an ordered list of window handles and deals one page of them at a time into the cells of a
 * grid. SetLayout has to come first, since AddItem and SetPage do nothing without cells; SetPage
 * then writes handles into the cells and posts the show and hide events. Drawing, pointer tests
 * and event handling walk the cells and look each handle up again through the window manager. They
 * share one busy flag, so a call that leads back to the same list while one of them runs returns
 * at once.
 */
#include "ui/widgets/List.h"

#include <algorithm>
#include <cmath>

#include "script/ScriptNumber.h"
#include "ui/GuiDraw.h"
#include "ui/GuiEvent.h"
#include "ui/GuiResource.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

// Larger grids are refused: a script asking for one has gone wrong.
constexpr int kMaxCells = 4096;

// Guards a call against itself: an item that leads back to its list (the
// list itself, an ancestor, a list listing this one) would recurse forever.
class Reentry {
 public:
  // entered_ takes the inverse of the flag before the body sets it, so a nested guard finds the
  // flag set and does not enter.
  explicit Reentry(bool& busy) : busy_(busy), entered_(!busy) { busy_ = true; }
  ~Reentry() {
    // A nested guard leaves the flag alone, because the outer call is still running.
    if (entered_) busy_ = false;
  }
  Reentry(const Reentry&) = delete;
  Reentry& operator=(const Reentry&) = delete;
  bool Entered() const { return entered_; }

 private:
  bool& busy_;
  bool entered_;
};

}  // namespace

List::List() : Window(kWindowList) {
  SetStyleFlags(kStyleShowBorders);
  SetHandlerMask(kHandleCommands | kHandlePointer | kHandleInput);
}

List::~List() {
  // The items are the manager's windows: those it still has go through it.
  WindowManager* manager = WindowManager::Current();
  std::vector<uint32_t> items;
  // Both containers are emptied before the first removal, so whatever reaches this list during
  // RemoveWindow finds no items in it. Each handle is looked up just before its own removal.
  items.swap(items_);
  cells_.clear();
  for (uint32_t handle : items)
    if (Window* item = Item(handle); item && manager) manager->RemoveWindow(item);
  active_ = inactive_ = nullptr;
}

Window* List::Item(uint32_t handle) {
  WindowManager* manager = WindowManager::Current();
  // Handle 0 gives null, so callers can pass an empty cell without testing it first.
  return handle && manager ? manager->FindWindowByHandle(handle) : nullptr;
}

void List::PostTo(uint32_t handle, int kind) {
  WindowManager* manager = WindowManager::Current();
  // An item can be found only through the manager, so a non-null item also means manager is not
  // null.
  if (Window* item = Item(handle)) manager->PostEvent(manager->NewEvent(kind), item, nullptr);
}

// The result is a separate vector, so a handler that turns the page or rebuilds the grid does not
// disturb the caller's loop.
std::vector<Window*> List::ItemsOnView() const {
  std::vector<Window*> items;
  for (const Cell& cell : cells_)
    if (Window* item = Item(cell.item)) items.push_back(item);
  return items;
}

bool List::UpdateMouseOver(GuiPoint pointer) {
  Reentry guard(busy_);
  if (!guard.Entered()) return false;
  bool over = Window::UpdateMouseOver(pointer);
  if (!IsVisible()) return false;
  // The loop goes on after a hit, so each item on view updates its own state. A hit on an item
  // also counts as the pointer being over the list, which selects the image in Draw.
  for (Window* item : ItemsOnView())
    if (item->UpdateMouseOver(pointer)) over = true;
  SetStateFlags(kWindowPointerOver, over);
  return over;
}

void List::AttachResource(GuiResource* resource) {
  if (!resource) return;
  switch (resource->Kind()) {
    case kResourceBitmapActive: active_ = resource; break;
    case kResourceBitmapInactive: inactive_ = resource; break;
    case kResourceBitmap: active_ = inactive_ = resource; break;
    default: break;
  }
}

void List::DetachResource(GuiResource* resource) {
  for (GuiResource** slot : {&active_, &inactive_})
    if (*slot == resource) *slot = nullptr;
}

int List::HandleEvent(GuiEvent& event, Window* source) {
  Reentry guard(busy_);
  if (!guard.Entered()) return 0;
  int result = Window::HandleEvent(event, source);
  // The items get the event whatever the window's own handling returned, and the results are
  // combined bit by bit.
  for (Window* item : ItemsOnView()) result |= item->HandleEvent(event, source);
  return result;
}

void List::Draw(int layer) {
  Reentry guard(busy_);
  if (!guard.Entered()) return;
  if (BeginDraw(layer)) {
    // Focus takes the active image even if it is null, and then no background is drawn; the
    // pointer takes it only if there is one, and otherwise the inactive image is used.
    GuiResource* image = IsFocused() ? active_ : (State() & kWindowPointerOver) && active_ ? active_ : inactive_;
    if (image) DrawResourceInWindow(image, nullptr, true, this);
    const GuiPoint at = GetAbsolutePosition();
    for (const Cell& cell : cells_) {
      Window* item = Item(cell.item);
      if (!item) continue;
      // Cell positions are relative to the list, so they are applied again at each draw and the
      // items follow when the list moves.
      item->SetPosition(at.x + cell.x, at.y + cell.y);
      item->SetSize(cell.width, cell.height);
      item->Draw(layer);
    }
  }
  Window::Draw(layer);
}

void List::AddItem(Window* item) {
  if (cells_.empty() || !item || !item->IsRegistered() || item == this) return;
  PostTo(item->Handle(), kGuiHide);
  if (std::find(items_.begin(), items_.end(), item->Handle()) != items_.end()) return;
  items_.push_back(item->Handle());
  // With 4 items per page, the fifth item raises onLastPage_ to 5, which opens page 2 with a count
  // of 1. The item enters no cell here; that waits until a page is dealt.
  if (++onLastPage_ > itemsPerPage_) {
    ++pageCount_;
    onLastPage_ = 1;
  }
}

void List::SetLayout(int columns, int rows, float cellWidth, float cellHeight) {
  const bool again = !cells_.empty();
  // The items of the old grid leave it; the current page comes back below.
  for (const Cell& cell : cells_) PostTo(cell.item, kGuiHide);
  rows_ = rows;
  columns_ = columns;
  itemsPerPage_ = columns * rows;
  cells_.assign(size_t(std::max(columns * rows, 0)), Cell{});
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      Cell& cell = cells_[size_t(i * columns + j)];
      cell.row = i;
      cell.column = j;
      // One padding lies before each column: with padding 10 and width 50, column 2 starts at 3 x
      // 10 + 2 x 50 = 130.
      cell.x = float(j + 1) * padX_ + float(j) * cellWidth;
      cell.y = float(i + 1) * padY_ + float(i) * cellHeight;
      cell.width = cellWidth;
      cell.height = cellHeight;
    }
  if (!again) {
    pageCount_ = 1;
    return;
  }
  // The pages the items fill in the new grid.
  const int count = int(items_.size());
  // Rounds up: 5 items at 4 per page give (5 + 3) / 4 = 2 pages, with 5 - 4 = 1 on the last.
  // Without a positive page size the result matches what AddItem's counting gives, one page more
  // than there are items.
  pageCount_ = itemsPerPage_ > 0 ? std::max(1, (count + itemsPerPage_ - 1) / itemsPerPage_) : 1 + count;
  onLastPage_ = itemsPerPage_ > 0 ? count - (pageCount_ - 1) * itemsPerPage_ : std::min(count, 1);
  if (page_ >= 0) {
    const int page = std::min(page_, pageCount_ - 1);
    // SetPage returns early for the page already set, so page_ is reset to make it fill the new,
    // empty cells.
    page_ = -1;
    SetPage(page);
  }
}

void List::SetPage(int page) {
  // The comparison comes before the wrap: with a single page on view, asking for page 1 wraps to 0
  // and deals that page again.
  if (cells_.empty() || page == page_) return;
  if (page >= pageCount_) page = 0;
  else if (page < 0) page = pageCount_ - 1;
  // The start depends on itemsPerPage_, the number dealt on the cell count, so the two can differ
  // after SetItemsPerPage. Cells past the last item get 0.
  size_t next = size_t(std::max<long long>(0, (long long)page * itemsPerPage_));
  for (Cell& cell : cells_) {
    if (cell.item) PostTo(cell.item, kGuiHide);
    cell.item = next < items_.size() ? items_[next++] : 0;
    if (cell.item) PostTo(cell.item, kGuiShow);
  }
  page_ = page;
}

namespace {

List* Self(lua_State* L) { return static_cast<List*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<List>())); }

int SetPadding(lua_State* L) {
  // SetLayout works the padding into the cell positions, so a new padding shows only after the
  // next SetLayout.
  if (List* list = Self(L)) list->SetPadding(ScriptNumberToFloat(L, 2, 10), ScriptNumberToFloat(L, 3, 10));
  return 0;
}

int ListAddItem(lua_State* L) {
  List* list = Self(L);
  WindowManager* manager = WindowManager::Current();
  Window* item = manager && lua_type(L, 2) == LUA_TUSERDATA ? manager->FindWindowByScriptObject(L, 2) : nullptr;
  if (!item) {
    // The object of a window already removed is no error; any other value
    // is not a window.
    auto** block = lua_type(L, 2) == LUA_TUSERDATA ? static_cast<ClassBind**>(lua_touserdata(L, 2)) : nullptr;
    // A removed window's object is recognised by a null pointer in its block together with a
    // metatable; it passes silently and nothing is added.
    const bool dead = block && !*block && lua_getmetatable(L, 2);
    if (!dead) luaL_argerror(L, 2, lua_pushfstring(L, "List: window expected, got %s", luaL_typename(L, 2)));
  }
  if (list && item) list->AddItem(item);
  lua_pushnil(L);
  return 1;
}

int SetLayout(lua_State* L) {
  List* list = Self(L);
  const int columns = ScriptNumberToInt(L, 2), rows = ScriptNumberToInt(L, 3);
  // The tests for values below 1 run first, so the division never sees 0. Dividing instead of
  // multiplying avoids overflow: 100 rows allow at most 4096 / 100 = 40 columns.
  if (columns < 1 || rows < 1 || columns > kMaxCells / rows)
    luaL_error(L, "SetLayout: a grid of %d x %d cells cannot be made", columns, rows);
  if (list) list->SetLayout(columns, rows, ScriptNumberToFloat(L, 4), ScriptNumberToFloat(L, 5));
  return 0;
}

int SetItemsPerPage(lua_State* L) {
  if (List* list = Self(L)) list->SetItemsPerPage(std::clamp(ScriptNumberToInt(L, 2), 0, kMaxCells));
  return 0;
}

int SetPage(lua_State* L) {
  if (List* list = Self(L)) list->SetPage(ScriptNumberToInt(L, 2));
  return 0;
}

int GetPage(lua_State* L) {
  List* list = Self(L);
  if (!list) return 0;
  // Pages count from 0 here, and -1 means that none has been dealt yet.
  lua_pushnumber(L, list->GetPage());
  return 1;
}

ScriptRegistration g_listMethods[] = {
    {"SetPadding", SetPadding, 0},       {"ListAddItem", ListAddItem, 0}, {"SetLayout", SetLayout, 0},
    {"SetItemsPerPage", SetItemsPerPage, 0}, {"SetPage", SetPage, 0},    {"GetPage", GetPage, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* ListMethods() { return g_listMethods; }

}  // namespace vv
