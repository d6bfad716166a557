/*
 * Checks how a paged statistics list moves its selection and fetches windows of rows, how the
 * online list and profile answer scripts without a profile, and how a ladder page is requested and
 * read. The script tests reach one list both through a C++ pointer and through Lua, so a call on
 * one side is checked on the other. A move can leave a fetch due, and Update then carries it out.
 * The ladder query talks to an HTTP server run by the test on a second thread.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "HostTestUtil.h"
#include "online/LadderPositionQuery.h"
#include "online/MultiplayerProfile.h"
#include "online/OnlineStatisticsList.h"

namespace vv {
namespace {

// A list of a hundred rows, fetched at once, whose rows carry their index.
class HundredRows : public StatisticsList {
 public:
  // Pages of 10 rows over a window of 32: with rows 0 to 31 fetched, a page starting at 90 needs a
  // new fetch.
  HundredRows() : StatisticsList(0, 10, 32) {}
  int32_t GetTotalRows() override { return 100; }
  bool IsFailed() override { return false; }
  bool IsUserFound() override { return false; }
  bool IsBusy() override { return false; }
  void FetchAroundUser(int64_t, int32_t, int32_t, bool) override { ++fetches; }
  void FetchFrom(int32_t first, int32_t, int32_t, bool) override {
    ++fetches;
    windowStart_ = first;
  }
  bool CanFetch() override { return true; }
  // Expects the row's table on top of the stack and leaves it there. The index counts from the
  // start of the fetched window, so windowStart_ is added to give the place in the whole list.
  void PushRow(lua_State* L, int32_t index) override {
    lua_pushinteger(L, windowStart_ + index);
    lua_setfield(L, -2, "Row");
  }
  int32_t GetWindowRows() override { return 32; }
  int fetches = 0;
};

class StatisticsScript : public test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    OnlineStatisticsList::RegisterScript(L);
    MultiplayerProfile::RegisterScript(L);
  }
  // The list made available to scripts as the global `list`.
  HundredRows* Share() {
    auto* list = new HundredRows;
    PushScriptObject<StatisticsList>(L, list);
    // The global keeps the script object reachable, so it is not collected while a test still uses
    // the returned pointer.
    lua_setglobal(L, "list");
    return list;
  }
};

TEST_F(StatisticsScript, MovesClampTheCursorAndWaitForRefreshes) {
  HundredRows& list = *Share();
  list.SetSelected(95, 0);
  list.MoveDown();
  // With 100 rows the last page of 10 starts at 90, so the asked cursor 0 for row 95 cannot hold:
  // row 96 sits at 96 - 90 = 6.
  EXPECT_EQ(list.Selected(), 96);
  EXPECT_EQ(list.Cursor(), 6);
  // That page lies past the fetched window: the next update fetches.
  EXPECT_TRUE(list.FetchNeeded());
  Run("list:Update(16)");
  EXPECT_FALSE(list.FetchNeeded());
  EXPECT_EQ(list.fetches, 1);
  list.SetSelected(0, 0);
  list.MoveUp();
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_EQ(list.Cursor(), 0);
  // Row 0 lies outside the window fetched for the end of the list, so a second fetch follows.
  Run("list:Update(16)");
  EXPECT_EQ(list.fetches, 2);
  // MoveToNr counts from one and takes text: '5' is index 4.
  Run("list:MoveToNr('5')");
  EXPECT_EQ(list.Selected(), 4);
  // While a fetch is due, only MoveToTop moves.
  list.Refresh();
  const int32_t before = list.Selected();
  Run("list:MoveDown() list:MoveToUser(7)");
  EXPECT_EQ(list.Selected(), before);
  Run("list:MoveToTop()");
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_EQ(list.Cursor(), 0);
}

TEST_F(StatisticsScript, DataIsKeyedByRowTextAndMarksTheSelection) {
  HundredRows& list = *Share();
  list.MoveTo(3, 3);
  // Lua keeps the text key "1" and the number 1 apart, so data[1] is nil. The selected index 3 is
  // found under key "4".
  Run(R"(
    local data = list:GetData()
    count = 0
    for k, v in pairs(data) do count = count + 1 end
    first = data["1"].Row
    numbered = data[1]
    selected = data["4"].Selected
    other = data["5"].Selected
    row = list:GetSelectedRowData().Row
  )");
  Expect({{"count", "10"}, {"first", "0"}, {"numbered", "nil"}, {"selected", "true"}, {"other", "false"},
          {"row", "3"}});
}

TEST_F(StatisticsScript, OnlineListIsEmptyAndFailsWithoutAProfile) {
  // After Update the list has to settle as failed rather than stay refreshing. The total comes
  // back as text, and a field the script adds itself stays on the object.
  Run(R"(
    local s = StatisticsList({1, 10, 32})
    total = s:GetTotalNumUsers()
    totalType = type(total)
    empty = next(s:GetData()) == nil
    selectedRow = s:GetSelectedRowData()
    s:Refresh()
    s:Update(16)
    failed = s:IsFailed()
    refreshing = s:IsRefreshing()
    s.note = "kept"
    note = s.note
  )");
  Expect({{"total", "0"}, {"totalType", "string"}, {"empty", "true"}, {"selectedRow", "nil"}, {"failed", "true"},
          {"refreshing", "false"}, {"note", "kept"}});
}

TEST_F(StatisticsScript, OnlineProfileIsReadyNotValidAndFailed) {
  lua_newtable(L);
  lua_pushinteger(L, 1);
  lua_rawseti(L, -2, 1);
  // Larger than 4294967295, so a cut to 32 bits on the way would show. The id travels as the raw
  // eight bytes of a userdata, while user 1 in the table becomes index 0.
  const int64_t id = 123456789012;
  std::memcpy(lua_newuserdata(L, sizeof id), &id, sizeof id);
  lua_rawseti(L, -2, 2);
  OnlineMultiplayerProfile profile(L, lua_gettop(L));
  lua_pop(L, 1);
  EXPECT_EQ(profile.UserIndex(), 0);
  EXPECT_EQ(profile.UserId(), id);
  Run(R"(
    local p = MultiplayerProfile({1})
    ready, valid, failed = p:IsReady(), p:IsValid(), p:IsFailed()
    local a, b = p:GetProfile()
    same = type(a) == "table" and a == b and next(a) == nil
  )");
  Expect({{"ready", "true"}, {"valid", "false"}, {"failed", "true"}, {"same", "true"}});
}

TEST(LadderPositionQuery, AsksOnceForTheProfileTheListMovedTo) {
  httplib::Server server;
  std::vector<std::string> asked;
  std::mutex askedLock;
  server.Get(LadderPositionQuery::kPath, [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> hold(askedLock);
    // The target includes the query text, which the check on pid needs. Handlers run on the
    // server's threads, hence the lock.
    asked.push_back(request.target);
    response.set_content("pid 7\nposition 3\npoints 40\nraces 2\nwins 1\npodiums 2\n", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  const std::string host = "127.0.0.1:" + std::to_string(port);
  LadderPositionQuery query(nullptr, host);
  query.Start();
  EXPECT_FALSE(query.Requested());
  EXPECT_EQ(query.Client().CurrentState(), -1);
  query.SetProfile(7);
  query.Start();
  query.Start();
  EXPECT_EQ(query.RequestText(), host + LadderPositionQuery::kPath + "?pid=7");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Work is called from this thread to move the request along. The 60 second limit turns a stalled
  // request into a failed state check instead of an endless loop.
  while (query.Client().Busy() && std::chrono::steady_clock::now() < until) {
    query.Client().Work();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(query.Client().CurrentState(), HttpClient::kSucceeded);
  // Stopped and joined before asked is read, so the handler can no longer add to it and no lock is
  // needed.
  server.stop();
  thread.join();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::string(LadderPositionQuery::kPath) + "?pid=7");
  // The page keeps the answer for the statistics page to show.
  LadderStanding standing;
  ASSERT_TRUE(query.Standing(&standing));
  EXPECT_TRUE(standing.listed);
  EXPECT_EQ(standing.position, 3);
  EXPECT_EQ(standing.points, 40);
  EXPECT_EQ(standing.races, 2);
  EXPECT_EQ(standing.wins, 1);
  EXPECT_EQ(standing.podiums, 2);

  WebQuery bare(nullptr);
  bare.SetUrl("lobby/page");
  EXPECT_EQ(bare.RequestText(), "lobby/page");
}

TEST(LadderPositionQuery, ReadsTheLadderPagesAnswersAndRefusesAnythingElse) {
  struct Case {
    const char* page;
    bool read;
    bool listed;
  };
  const Case cases[] = {
      {"pid 7\nposition 1\npoints 10\nraces 1\nwins 1\npodiums 1\n", true, true},
      {"pid 7\nno ladder entry for this profile\n", true, false},
      {"", false, false},
      {"the ladder cannot be read\n", false, false},
      {"pid 7\nposition x1\n", false, false},
      {"pid 7\nposition 0\npoints 10\n", false, false},
      {"pid 7\npoints 99999999999999999999999\n", false, false},
  };
  for (const Case& c : cases) {
    LadderStanding standing;
    EXPECT_EQ(ParseLadderStanding(c.page, &standing), c.read) << c.page;
    // A page can be read and still say the profile is unlisted; for a refused page the flag is not
    // compared.
    if (c.read) {
      EXPECT_EQ(standing.listed, c.listed) << c.page;
    }
  }
}

}  // namespace
}  // namespace vv
