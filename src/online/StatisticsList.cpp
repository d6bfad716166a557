/*
 * Keeps a selected row and its line on the shown page, and turns moves into fetch requests. A move
 * changes only selected_, cursor_ and the fetch flags; the fetch itself starts in a later Update,
 * once CanFetch allows it. FirstShownRow, which is selected_ less cursor_, ties the page to the
 * fetched window that begins at windowStart_, a field the base reads but does not set. The Script
 * methods take their arguments from the Lua stack and pass them to the plain methods.
 */
#include "online/StatisticsList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vv {

namespace {

// Gives 0 when the index holds no table or the element is no number. The pop leaves the stack as
// it was found, so a negative table index stays right from one call to the next.
int32_t TableInteger(lua_State* L, int table, int element) {
  if (!lua_istable(L, table)) return 0;
  lua_rawgeti(L, table, element);
  const int32_t value = lua_isnumber(L, -1) ? static_cast<int32_t>(lua_tointeger(L, -1)) : 0;
  lua_pop(L, 1);
  return value;
}

}  // namespace

StatisticsList::StatisticsList(int32_t tableId, int32_t pageRows, int32_t fetchSize)
    : fetchSize_(fetchSize), pageRows_(pageRows), tableId_(tableId) {}

// C++ does not fix the order in which these three arguments are evaluated; that is harmless
// because each call restores the stack.
StatisticsList::StatisticsList(lua_State* L, int tableIndex)
    : StatisticsList(TableInteger(L, tableIndex, 1), TableInteger(L, tableIndex, 2), TableInteger(L, tableIndex, 3)) {}

// Moves are dropped while a fetch is wanted or running, since the window is about to change.
// cursorStep shifts the highlight along with the row; page moves pass 0, so the highlight keeps
// its line unless the list's ends force it.
void StatisticsList::MoveTo(int32_t target, int32_t cursorStep) {
  if (IsRefreshing()) return;
  const int32_t total = GetTotalRows();
  if (total == 0) {
    selected_ = 0;
    return;
  }
  cursor_ += cursorStep;
  const int32_t before = selected_;
  selected_ = target;
  if (selected_ == before) return;
  selected_ = std::clamp(selected_, 0, total - 1);
  // Near the end the cursor is pushed down so that the page stays full: with 100 rows, a page of
  // 10, row 95 and cursor 0, the cursor becomes 5 and the page starts at row 90.
  if (pageRows_ - cursor_ + selected_ > total) cursor_ = pageRows_ - (total - selected_);
  // Must follow the line above, which overshoots when the list is shorter than a page: 3 rows, a
  // page of 10 and row 2 give cursor 9, brought back to 2 here.
  if (selected_ - cursor_ < 0) cursor_ = selected_;
  cursor_ = std::clamp(cursor_, 0, std::max(pageRows_ - 1, 0));
  moveToUser_ = false;
  if (friendsOnly_) return;
  // The page now starts before the fetched window, or in the other branch runs past its end. The
  // direction tells Update on which side of the selection to place the new window.
  if (FirstShownRow() < windowStart_) {
    fetchNeeded_ = true;
    fetchUpward_ = 1;
  } else if (FirstShownRow() + pageRows_ > windowStart_ + fetchSize_) {
    fetchNeeded_ = true;
    fetchUpward_ = 0;
  }
}

// The user's row is not known yet, so the selection waits at 0. moveToUser_ stays set after the
// fetch, so a later Refresh looks around the same user until MoveTo changes the row or MoveToTop
// is called.
void StatisticsList::MoveToUser(int64_t userId) {
  if (IsRefreshing()) return;
  selected_ = 0;
  moveToUserId_ = userId;
  moveToUser_ = true;
  fetchNeeded_ = true;
}

// Unlike the other moves this one is accepted during a fetch, and it asks for a new one even when
// row 0 is already selected.
void StatisticsList::MoveToTop() {
  selected_ = 0;
  cursor_ = 0;
  moveToUser_ = false;
  fetchNeeded_ = true;
}

void StatisticsList::Update(int32_t) {
  if (!CanFetch() || !fetchNeeded_) return;
  if (moveToUser_) {
    FetchAroundUser(moveToUserId_, fetchSize_, tableId_, friendsOnly_);
  } else {
    // Leaves one page of slack behind the move. With a page of 10 and a fetch of 50, going up to
    // row 99 starts at 59, and going down to row 50 starts at 40.
    int32_t start = fetchUpward_ == 1 ? selected_ + pageRows_ - fetchSize_ : selected_ - pageRows_;
    if (start < 0) start = 0;
    FetchFrom(start, fetchSize_, tableId_, friendsOnly_);
  }
  // From here on IsRefreshing depends on IsBusy alone. When CanFetch refused above, the flag stays
  // set and the next Update tries again.
  fetchNeeded_ = false;
}

void StatisticsList::PushData(lua_State* L) {
  lua_newtable(L);
  for (int32_t i = 0; i < pageRows_; ++i) {
    // Converts a page line to an index in the fetched window. Lines past the fetched rows are left
    // out, so the table may hold fewer than pageRows_ entries.
    const int32_t k = (FirstShownRow() - windowStart_) + i;
    if (k >= GetWindowRows()) continue;
    const std::string key = std::to_string(i + 1);
    lua_pushstring(L, key.c_str());
    lua_newtable(L);
    // PushRow must leave the stack level, because the next lines expect the row table on top, with
    // its key and the page table beneath it.
    PushRow(L, k);
    lua_pushboolean(L, i == cursor_);
    lua_setfield(L, -2, "Selected");
    lua_settable(L, -3);
  }
}

void StatisticsList::PushSelectedRowData(lua_State* L) {
  if (GetTotalRows() == 0) {
    lua_pushnil(L);
    return;
  }
  lua_newtable(L);
  PushRow(L, selected_ - windowStart_);
}

int64_t StatisticsList::ScriptUserId(lua_State* L, int index) {
  // An id block is copied byte for byte, as a Lua number held in a double is exact only up to
  // 2^53. A value that is neither a block nor a number gives 0.
  if (lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) == sizeof(int64_t)) {
    int64_t id = 0;
    std::memcpy(&id, lua_touserdata(L, index), sizeof id);
    return id;
  }
  return lua_isnumber(L, index) ? static_cast<int64_t>(lua_tointeger(L, index)) : 0;
}

int StatisticsList::ScriptMoveToUser(lua_State* L) {
  MoveToUser(ScriptUserId(L, 2));
  return 0;
}

int StatisticsList::ScriptMoveToNr(lua_State* L) {
  const char* text = lua_tostring(L, 2);
  const unsigned long n = text ? std::strtoul(text, nullptr, 10) : 0;
  // Scripts count rows from 1, the model from 0. Missing or unreadable text gives target -1, which
  // MoveTo clamps to the first row.
  MoveTo(static_cast<int32_t>(n) - 1, 0);
  return 0;
}

int StatisticsList::ScriptUpdate(lua_State* L) {
  Update(static_cast<int32_t>(luaL_optinteger(L, 2, 0)));
  return 0;
}

int StatisticsList::ScriptGetTotalNumUsers(lua_State* L) {
  lua_pushstring(L, std::to_string(GetTotalRows()).c_str());
  return 1;
}

int StatisticsList::ScriptSetTable(lua_State* L) {
  SetTable(static_cast<int32_t>(luaL_optinteger(L, 2, 0)));
  return 0;
}

int StatisticsList::ScriptGetData(lua_State* L) {
  PushData(L);
  return 1;
}

int StatisticsList::ScriptGetSelectedRowData(lua_State* L) {
  PushSelectedRowData(L);
  return 1;
}

ScriptRegistration* StatisticsList::ScriptMethods() {
  static ScriptRegistration methods[] = {
      ScriptMethod<&StatisticsList::ScriptMoveToUser>("MoveToUser"),
      ScriptMethod<&StatisticsList::ScriptMoveToNr>("MoveToNr"),
      ScriptMethod<&StatisticsList::MoveUp>("MoveUp"),
      ScriptMethod<&StatisticsList::MoveDown>("MoveDown"),
      ScriptMethod<&StatisticsList::MovePageUp>("MovePageUp"),
      ScriptMethod<&StatisticsList::MovePageDown>("MovePageDown"),
      ScriptMethod<&StatisticsList::MoveToTop>("MoveToTop"),
      ScriptMethod<&StatisticsList::CanScrollUp>("CanScrollUp"),
      ScriptMethod<&StatisticsList::CanScrollDown>("CanScrollDown"),
      ScriptMethod<&StatisticsList::ScriptUpdate>("Update"),
      ScriptMethod<&StatisticsList::ScriptGetTotalNumUsers>("GetTotalNumUsers"),
      ScriptMethod<&StatisticsList::IsRefreshing>("IsRefreshing"),
      ScriptMethod<&StatisticsList::IsFailed>("IsFailed"),
      ScriptMethod<&StatisticsList::IsUserFound>("IsUserFound"),
      ScriptMethod<&StatisticsList::ScriptSetTable>("SetTable"),
      ScriptMethod<&StatisticsList::Refresh>("Refresh"),
      ScriptMethod<&StatisticsList::SetFriendsOnly>("SetFriendsOnly"),
      ScriptMethod<&StatisticsList::ScriptGetData>("GetData"),
      ScriptMethod<&StatisticsList::ScriptGetSelectedRowData>("GetSelectedRowData"),
      kScriptListEnd,
  };
  return methods;
}

}  // namespace vv
