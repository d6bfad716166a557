#pragma once

// The table model behind the ranking menus: a long list of rows held by a
// service, of which a window of rows is fetched at a time and a page is
// shown, with a selected row that moves by rows, pages, to a row number or
// to a user. The base does the paging and the script interface; a
// concrete list supplies the row count, the fetches and the row contents.

#include <cstdint>

#include "script/ClassBind.h"
#include "script/Lua.h"

namespace vv {

class StatisticsList : public ClassBind {
 public:
  // Reads tableId, pageRows and fetchSize from elements 1, 2 and 3 of the
  // table at the index.
  StatisticsList(lua_State* L, int tableIndex);
  StatisticsList(int32_t tableId, int32_t pageRows, int32_t fetchSize);
  ~StatisticsList() override = default;

  virtual void Update(int32_t ms);
  virtual int32_t GetTotalRows() = 0;
  virtual bool IsFailed() = 0;
  virtual bool IsUserFound() = 0;
  virtual bool IsBusy() = 0;
  virtual void FetchAroundUser(int64_t userId, int32_t count, int32_t tableId, bool friendsOnly) = 0;
  virtual void FetchFrom(int32_t firstRow, int32_t count, int32_t tableId, bool friendsOnly) = 0;
  virtual bool CanFetch() = 0;
  virtual void PushRow(lua_State* L, int32_t windowIndex) = 0;
  virtual int32_t GetWindowRows() = 0;

  void MoveTo(int32_t target, int32_t cursorStep);
  void MoveUp() { MoveTo(selected_ - 1, -1); }
  void MoveDown() { MoveTo(selected_ + 1, 1); }
  void MovePageUp() { MoveTo(selected_ - pageRows_, 0); }
  void MovePageDown() { MoveTo(selected_ + pageRows_, 0); }
  void MoveToUser(int64_t userId);
  void MoveToTop();
  void Refresh() { fetchNeeded_ = true; }
  bool IsRefreshing() { return fetchNeeded_ || IsBusy(); }
  bool CanScrollUp() { return FirstShownRow() > 0; }
  bool CanScrollDown() { return FirstShownRow() + pageRows_ < GetTotalRows(); }
  void SetTable(int32_t tableId) { tableId_ = tableId; }
  void SetFriendsOnly(bool friendsOnly) { friendsOnly_ = friendsOnly; }
  // Pushes the page table: rows keyed "1" .. pageRows, each with "Selected".
  void PushData(lua_State* L);
  // Pushes nil without rows, else a table filled for the selected row.
  void PushSelectedRowData(lua_State* L);

  int32_t Selected() const { return selected_; }
  int32_t Cursor() const { return cursor_; }
  int32_t PageRows() const { return pageRows_; }
  int32_t FetchSize() const { return fetchSize_; }
  int32_t TableId() const { return tableId_; }
  bool FetchNeeded() const { return fetchNeeded_; }
  int32_t FirstShownRow() const { return selected_ - cursor_; }
  void SetSelected(int32_t selected, int32_t cursor) {
    selected_ = selected;
    cursor_ = cursor;
  }

  // The script methods common to every list, in the order of the class's
  // method table.
  static ScriptRegistration* ScriptMethods();
  // A user id value (an eight-byte user id block, or a number).
  static int64_t ScriptUserId(lua_State* L, int index);

  int ScriptMoveToUser(lua_State* L);
  int ScriptMoveToNr(lua_State* L);
  int ScriptUpdate(lua_State* L);
  int ScriptGetTotalNumUsers(lua_State* L);
  int ScriptSetTable(lua_State* L);
  int ScriptGetData(lua_State* L);
  int ScriptGetSelectedRowData(lua_State* L);

 protected:
  int32_t fetchSize_ = 0;
  int32_t pageRows_ = 0;
  int32_t tableId_ = 0;
  int64_t moveToUserId_ = 0;
  bool fetchNeeded_ = false;
  int32_t selected_ = 0;
  int32_t fetchUpward_ = 0;
  bool moveToUser_ = false;
  int32_t windowStart_ = 0;
  int32_t cursor_ = 0;
  bool friendsOnly_ = false;
};

}  // namespace vv
