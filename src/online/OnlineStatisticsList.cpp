/*
 * Shows the answer of one ladder request as a list of at most one row. A fetch starts the query,
 * Update ticks it after the base list's own update, and the state of the query's client then
 * decides what IsBusy, IsFailed and the row count report. Rows and paging arguments play no part
 * in the request.
 */
#include "online/OnlineStatisticsList.h"

namespace vv {

OnlineStatisticsList::OnlineStatisticsList(lua_State* L, int tableIndex, std::unique_ptr<LadderPositionQuery> query)
    : StatisticsList(L, tableIndex), query_(std::move(query)) {}

// The list owns its query: ending the list ends the query and its client.
OnlineStatisticsList::~OnlineStatisticsList() = default;

void OnlineStatisticsList::Update(int32_t ms) {
  StatisticsList::Update(ms);
  query_->Tick();
}

int32_t OnlineStatisticsList::GetTotalRows() {
  LadderStanding standing;
  // A running request, a failed one and a player who is not listed all give 0 rows.
  return !IsBusy() && !IsFailed() && query_->Standing(&standing) && standing.listed ? 1 : 0;
}

void OnlineStatisticsList::PushRow(lua_State* L, int32_t windowIndex) {
  LadderStanding s;
  if (windowIndex != 0 || !query_->Standing(&s) || !s.listed) return;
  const std::pair<const char*, int64_t> fields[] = {
      {"Position", s.position}, {"Points", s.points}, {"Races", s.races}, {"Wins", s.wins}, {"Podiums", s.podiums}};
  for (const auto& [name, value] : fields) {
    lua_pushnumber(L, lua_Number(value));
    // Index -2 is the caller's table, just below the value pushed, so that table must be on top of
    // the stack on entry.
    lua_setfield(L, -2, name);
  }
}

// True in every state but success, so a request still running reads as failed too; IsBusy tells
// the two apart.
bool OnlineStatisticsList::IsFailed() { return query_->Client().CurrentState() != HttpClient::kSucceeded; }

bool OnlineStatisticsList::IsBusy() {
  const int32_t state = query_->Client().CurrentState();
  return state == HttpClient::kRunning || state == HttpClient::kStopped ||
         (state == HttpClient::kIdle && query_->Client().Busy());
}

void OnlineStatisticsList::FetchAroundUser(int64_t userId, int32_t, int32_t, bool) {
  // The query asks for the user the list moved to.
  query_->SetProfile(userId);
  query_->Start();
}

void OnlineStatisticsList::FetchFrom(int32_t, int32_t, int32_t, bool) { query_->Start(); }

namespace {

int Construct(lua_State* L) {
  auto* list = new OnlineStatisticsList(L, 1, std::make_unique<LadderPositionQuery>());
  PushScriptObject<StatisticsList>(L, list);
  return 1;
}

}  // namespace

void OnlineStatisticsList::RegisterScript(lua_State* L) {
  RegisterScriptClass<StatisticsList>(L, "StatisticsList", {StatisticsList::ScriptMethods()},
                                      {.objectVariables = true, .constructor = Construct});
}

}  // namespace vv
