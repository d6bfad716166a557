/*
 * Maps a long run of data rows onto a few child windows by keeping two numbers, the selected row
 * and the selected child; the top row is their difference. Moves, scrolling, a new row count and
 * showing the box all end in SelectRow, which fits both numbers to the range and posts events for
 * row data, scroll arrows and the changed selection. CallScriptEvent later turns a posted row into
 * script arguments, using the view as it is then. Rows count from 0 inside and from 1 in scripts.
 */
#include "ui/widgets/ListBox.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "script/ScriptNumber.h"
#include "ui/GuiEvent.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"
#include "ui/widgets/WidgetScriptEvents.h"

namespace vv {

namespace {

constexpr const char* kNeedData = "onNeedData";
constexpr const char* kSelectedRowChanged = "onSelectedRowChanged";

void PostTo(Window* window, int kind) {
  if (WindowManager* manager = WindowManager::Current()) manager->PostEvent(manager->NewEvent(kind), window, nullptr);
}

}  // namespace

ListBox::ListBox() : ButtonGroup(kWindowListBox) {
  SetRowCount(0);
  selectedRow_ = -1;
  PostScriptEvent(this, "onHideScrollUpArrow");
  PostScriptEvent(this, "onHideScrollDownArrow");
}

int ListBox::RowsOnView() const { return std::min(RowWindows(), rowCount_); }

void ListBox::QueueRowsOnView() {
  const int top = TopRow(), onView = RowsOnView();
  // The event carries the row rather than its window, because the view can move before
  // CallScriptEvent handles it.
  for (int row = top; row < top + onView; ++row) PostScriptEvent(this, kNeedData, row);
}

void ListBox::SelectRow(int row, int position) {
  // Compares the row asked for, before it is fitted to the range, so MoveNext on the last row
  // still posts onSelectedRowChanged.
  const bool changed = row != selectedRow_;
  if (row >= rowCount_) selectedRow_ = rowCount_ - 1;
  else if (row < 0 && rowCount_ > 0) selectedRow_ = 0;
  else selectedRow_ = row;

  const int windows = RowWindows(), onView = RowsOnView();
  // Without rows or row windows there is nothing to map, so the selection becomes -1 and no row
  // data is asked for.
  if (onView <= 0) {
    SelectChildAt(0);
    selectedRow_ = -1;
    return;
  }
  // The rows on view never run past the last row.
  int p = position;
  if (p >= onView) p = onView - 1;
  if (p < 0) p = 0;
  // The top row is selectedRow_ - p, so this keeps it from going below 0: row 1 wished in window 3
  // lands in window 1.
  if (p > selectedRow_) p = selectedRow_;
  // slack is the largest top row that still fills the windows. With 10 rows and 4 windows it is 6,
  // so row 9 wished in window 0 goes to window 9 - 6 = 3 and rows 6 to 9 are on view.
  const int slack = std::max(0, rowCount_ - windows);
  if (selectedRow_ - p > slack) p = selectedRow_ - slack;
  // The child is selected before the rows are queued, because TopRow depends on the current child.
  SelectChildAt(p);
  QueueRowsOnView();

  const int top = TopRow();
  // The flags remember what the script was last told, so an arrow event is posted only on a
  // change. While the box is hidden no arrow is shown and its flag stays false, which leaves the
  // event for Show.
  if (top > 0 && !upShown_ && IsVisible()) {
    PostScriptEvent(this, "onShowScrollUpArrow");
    upShown_ = true;
  } else if (top <= 0 && upShown_) {
    PostScriptEvent(this, "onHideScrollUpArrow");
    upShown_ = false;
  }
  // True when the last row is on view: top 6 with 4 on view ends at row 9 of 10.
  if (top + onView - 1 == rowCount_ - 1) {
    if (downShown_) {
      PostScriptEvent(this, "onHideScrollDownArrow");
      downShown_ = false;
    }
  } else if (!downShown_ && IsVisible()) {
    PostScriptEvent(this, "onShowScrollDownArrow");
    downShown_ = true;
  }
  if (changed) PostScriptEvent(this, kSelectedRowChanged, selectedRow_);
}

void ListBox::SetRowCount(int count) {
  rowCount_ = count;
  bool forced = false;
  // The selection is corrected here, before SelectRow, which therefore sees no change; forced
  // makes sure that the script still hears of it.
  if (selectedRow_ >= count) {
    selectedRow_ = count - 1;
    forced = true;
  } else if (selectedRow_ == -1 && count > 0) {
    selectedRow_ = 0;
    forced = true;
  }
  const int windows = RowWindows(), onView = RowsOnView();
  for (int i = 0; i < onView; ++i)
    if (!children_[size_t(i)]->IsVisible()) PostTo(children_[size_t(i)], kGuiShow);

  const auto first = children_.begin(), last = first + std::max(onView, 0);
  // The selected child may now lie past the rows on view. If 4 windows had window 3 selected and
  // the count drops to 2, window 1 is selected, so current_ is in range when SelectRow gets it
  // below.
  if (std::find(first, last, SelectedChild()) == last) {
    if (count > 0) SelectChildAt(SelectedChild() ? onView - 1 : 0);
    else SelectChildAt(0);
  }
  for (int i = std::max(onView, 0); i < windows; ++i)
    if (children_[size_t(i)]->IsVisible()) PostTo(children_[size_t(i)], kGuiHide);

  SelectRow(selectedRow_, windows > 0 ? current_ : -1);
  if (forced) PostScriptEvent(this, kSelectedRowChanged, selectedRow_);
}

// Row and window move together, so the top row stays until the window index runs out. With 4
// windows, row 3 in window 3 becomes row 4, still in window 3, and the top row goes from 0 to 1.
void ListBox::MoveNext() { SelectRow(selectedRow_ + 1, RowWindows() > 0 ? current_ + 1 : 0); }

void ListBox::MovePrevious() { SelectRow(selectedRow_ - 1, RowWindows() > 0 ? current_ - 1 : -2); }

void ListBox::ScrollNext() {
  const int previous = selectedRow_;
  // Selects the first row below the view; at the end of the list SelectRow brings it back to the
  // last row.
  SelectRow(TopRow() + RowsOnView(), previous);
}

void ListBox::ScrollPrevious() {
  const int previous = selectedRow_;
  SelectRow(TopRow() - 1, previous);
}

void ListBox::Refresh() {
  if (RowWindows() > 0) QueueRowsOnView();
}

void ListBox::Show() {
  if (IsVisible()) return;
  ButtonGroup::Show();
  // Comes after the base class has shown the box, because SelectRow shows arrows only for a
  // visible one. Window 0 puts the selected row at the top as far as the end of the list allows.
  SelectRow(selectedRow_, RowWindows() > 0 ? 0 : -1);
}

void ListBox::Hide() {
  Window::Hide();
  PostScriptEvent(this, "onHideScrollUpArrow");
  PostScriptEvent(this, "onHideScrollDownArrow");
  // Cleared so that the next Show posts the arrows again where they are needed.
  upShown_ = downShown_ = false;
}

void ListBox::CallScriptEvent(const char* name, int value) {
  if (name && std::strcmp(name, kNeedData) == 0) {
    // The row window is the one that shows the row now; a row that left
    // the view (or the list) is not asked for.
    const int position = value - TopRow();
    // Also keeps position within the children for ChildAt. With top row 5, row 6 is at position 1,
    // and the script gets that window, 7, 2 and "7".
    if (value < 0 || value >= rowCount_ || position < 0 || position >= RowsOnView()) return;
    Window* rowWindow = ChildAt(position);
    CallWindowScriptFunction(*this, kNeedData, [&](lua_State* L) {
      PushScriptObject(L, rowWindow);
      lua_pushnumber(L, value + 1);
      lua_pushnumber(L, position + 1);
      lua_pushstring(L, std::to_string(value + 1).c_str());
    });
    return;
  }
  if (name && std::strcmp(name, kSelectedRowChanged) == 0) {
    // Row -1, no selection, reaches the script as 0.
    CallWindowScriptFunction(*this, kSelectedRowChanged, [&](lua_State* L) { lua_pushnumber(L, value + 1); });
    return;
  }
  Window::CallScriptEvent(name, value);
}

namespace {

ListBox* Self(lua_State* L) {
  return static_cast<ListBox*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<ListBox>()));
}

// A string is read by its leading decimal digits (0 without any), any
// other value as an integer; kept where row arithmetic cannot overflow.
int RowArgument(lua_State* L, int index) {
  constexpr long long kLimit = INT_MAX / 2;
  long long value = 0;
  if (lua_type(L, index) == LUA_TSTRING) {
    const char* text = lua_tostring(L, index);
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Capping at each digit keeps a long string of digits from overflowing value. Reading stops at
    // the first other character, so "12abc" gives 12.
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) value = std::min(value * 10 + (*text - '0'), kLimit);
    if (negative) value = -value;
  } else {
    value = ScriptNumberToInt(L, index);
  }
  return int(std::clamp(value, -kLimit, kLimit));
}

int SetNumRows(lua_State* L) {
  if (ListBox* box = Self(L)) box->SetRowCount(std::max(RowArgument(L, 2), 0));
  return 0;
}

int SetSelectedRow(lua_State* L) {
  ListBox* box = Self(L);
  if (!box) return 0;
  const int row = RowArgument(L, 2);
  // Without a third argument the position is -1, which SelectRow raises to window 0.
  const int position = lua_isnoneornil(L, 3) ? -1 : RowArgument(L, 3) - 1;
  box->SelectRow(row - 1, position);
  return 0;
}

int GetSelectedRow(lua_State* L) {
  ListBox* box = Self(L);
  if (!box) return 0;
  lua_pushnumber(L, box->SelectedRow() + 1);
  return 1;
}

int GetSelectedRowString(lua_State* L) {
  ListBox* box = Self(L);
  if (!box) return 0;
  lua_pushstring(L, std::to_string(box->SelectedRow() + 1).c_str());
  return 1;
}

// One Lua function is made for each member function named in the table, for steps that take no
// arguments.
template <void (ListBox::*Step)()>
int Call(lua_State* L) {
  if (ListBox* box = Self(L)) (box->*Step)();
  return 0;
}

int SetSelectedChild(lua_State* L) {
  ScriptSetSelectedChild(L, Self(L));
  return 0;
}

ScriptRegistration g_listBoxMethods[] = {
    {"SetSelectedChild", SetSelectedChild, 0},
    {"SetNumRows", SetNumRows, 0},
    {"SetSelectedRow", SetSelectedRow, 0},
    {"GetSelectedRow", GetSelectedRow, 0},
    {"GetSelectedRowString", GetSelectedRowString, 0},
    {"MoveNext", Call<&ListBox::MoveNext>, 0},
    {"MovePrev", Call<&ListBox::MovePrevious>, 0},
    {"Refresh", Call<&ListBox::Refresh>, 0},
    {"ScrollNext", Call<&ListBox::ScrollNext>, 0},
    {"ScrollPrev", Call<&ListBox::ScrollPrevious>, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* ListBoxMethods() { return g_listBoxMethods; }

}  // namespace vv
