#pragma once

// The online statistics list, the script class "StatisticsList": it drives
// the ladder position query, whose answer goes to the console and becomes
// the list's one row (Position, Points, Races, Wins, Podiums) when the
// player is on the ladder; otherwise the list is empty.

#include <memory>

#include "online/LadderPositionQuery.h"
#include "online/StatisticsList.h"

namespace vv {

class OnlineStatisticsList : public StatisticsList {
 public:
  OnlineStatisticsList(lua_State* L, int tableIndex, std::unique_ptr<LadderPositionQuery> query);
  ~OnlineStatisticsList() override;

  void Update(int32_t ms) override;
  int32_t GetTotalRows() override;
  bool IsFailed() override;
  bool IsUserFound() override { return false; }
  bool IsBusy() override;
  void FetchAroundUser(int64_t userId, int32_t count, int32_t tableId, bool friendsOnly) override;
  void FetchFrom(int32_t firstRow, int32_t count, int32_t tableId, bool friendsOnly) override;
  bool CanFetch() override { return !IsBusy(); }
  void PushRow(lua_State* L, int32_t windowIndex) override;
  int32_t GetWindowRows() override { return GetTotalRows(); }

  LadderPositionQuery& Query() { return *query_; }

  // Registers the script class "StatisticsList" in the state.
  static void RegisterScript(lua_State* L);

 private:
  std::unique_ptr<LadderPositionQuery> query_;
};

}  // namespace vv
