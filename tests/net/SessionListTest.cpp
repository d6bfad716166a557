// The session lists' common base as scripts see it: the global
// "SessionList", the selection, the 64-bit parameters and network ids.

#include "net/peer/SessionList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ScriptTestUtil.h"
#include "net/NetContext.h"
#include "net/NetworkIdMetatables.h"
#include "script/ScriptHost.h"
#include "script/ScriptWideString.h"

namespace vv {
namespace {

using net::NetAddressBlock;

// Entries of a name, a track and a network id each.
struct Entry {
  std::u16string name;
  int32_t track;
  uint32_t machine;
  uint8_t firstAddressByte;
};

class FakeList : public net::SessionList {
 public:
  // The entries are taken by value and moved in, so a test can pass a temporary list.
  // `createOnJoin` goes straight to the base.
  FakeList(NetContext& context, std::vector<Entry> entries, bool createOnJoin = false)
      : SessionList(context, createOnJoin), entries_(std::move(entries)) {}

  // The machine id and the address come from separate fields, so two entries can share an id and
  // still differ in address. The comparison of network ids below relies on that.
  NetAddressBlock GetNetId() override {
    NetAddressBlock block;
    block.id = At().machine;
    block.entries[0].address = {At().firstAddressByte, 0, 0, 1};
    return block;
  }
  // The id shows which entry the base had selected: `Selected()` counts from zero, so the script's
  // entry 2 gives 1001.
  uint32_t GetSessionId() override { return 1000 + uint32_t(Selected()); }
  std::u16string GetSessionName() override { return At().name; }
  int32_t GetTrackNum() override { return At().track; }
  int32_t GetMaxPublicSlots() override { return 6; }
  int32_t GetMaxPrivateSlots() override { return 2; }
  int32_t GetPublicFilledSlots() override { return 1; }
  int32_t GetPrivateFilledSlots() override { return 0; }
  int32_t GetNumSessions() override { return int32_t(entries_.size()); }
  // The increment happens inside the returned expression, so each call is counted and the result
  // is true.
  bool Update() override { return ++updates > 0; }
  void Refresh() override {}
  bool IsRefreshCompleted() override { return true; }
  void RefreshConnectionQuality() override {}
  bool IsRefreshConnectionQualityCompleted() override { return true; }
  void SetParameter(const char* name, int64_t value) override { parameters.emplace_back(name, value); }
  ReplicatedObject* GetSessionInfo() override { return nullptr; }
  void CreateSession() override {}

  std::vector<std::pair<std::string, int64_t>> parameters;
  int updates = 0;

 private:
  // `at()` throws for a selection outside the entries, and a negative one becomes a huge index.
  // The base must therefore answer for such a selection itself, without asking these getters.
  const Entry& At() const { return entries_.at(size_t(Selected())); }
  std::vector<Entry> entries_;
};

class SessionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = ScriptHost::Acquire();
    ASSERT_TRUE(host_->Restart());
    // The state is read only after the restart, which replaces it; the class and the metatables
    // then go into the new one.
    L = host_->State();
    net::SessionList::RegisterScriptClass(L, context);
    RegisterIdMetatables(L);
  }
  void TearDown() override {
    // The list goes first, because its end clears the script global and so needs a living script
    // state.
    list.reset();
    ScriptHost::Release();
  }
  std::string Run(const std::string& chunk) { return test::ScriptError(L, chunk); }
  bool True(const std::string& expression) { return test::ScriptTrue(L, expression); }

  ScriptHost* host_ = nullptr;
  lua_State* L = nullptr;
  NetContext context;
  std::optional<FakeList> list;
};

TEST_F(SessionListTest, TheListIsTheGlobalWhileItLivesAndTheCurrentList) {
  EXPECT_TRUE(True("SessionList == nil"));
  list.emplace(context, std::vector<Entry>{{u"one", 3, 7, 10}});
  EXPECT_EQ(context.sessionList, &*list);
  EXPECT_TRUE(True("SessionList:GetNumSessions() == 1 and SessionList:Update() == true"));
  // This call goes through the base pointer with a time step and ends in the same `Update()` as
  // the script's call, which makes two.
  context.sessionList->Update(20);
  EXPECT_EQ(list->updates, 2);

  // A new script state gets it again.
  ASSERT_TRUE(host_->Restart());
  L = host_->State();
  net::SessionList::RegisterScriptClass(L, context);
  EXPECT_TRUE(True("SessionList:GetNumSessions() == 1"));
  // A second reference outlives the global. Once the list is destroyed, a call through it must
  // raise an error and not reach the dead object.
  ASSERT_EQ(Run("kept = SessionList"), "");
  list.reset();
  EXPECT_EQ(context.sessionList, nullptr);
  EXPECT_TRUE(True("SessionList == nil"));
  EXPECT_NE(Run("kept:GetNumSessions()"), "");
}

TEST_F(SessionListTest, ParametersAreNumbersOrSignedOrUnsignedDecimalTexts) {
  list.emplace(context, std::vector<Entry>{});
  ASSERT_EQ(Run("SessionList:SetParameter('a', '-5'); SessionList:SetParameter('b', '18446744073709551615');"
                "SessionList:SetParameter('c', 7); SessionList:SetParameter('d', '42');"
                "SessionList:SetParameter('e', -7.9)"),
            "");
  // The text for b is 2^64 - 1, which does not fit a signed number, so its bits are kept and it
  // reads as -1. The fraction of e is cut towards zero: -7.9 gives -7, where rounding down would
  // give -8.
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"a", -5}, {"b", int64_t(~0ull)}, {"c", 7}, {"d", 42}, {"e", -7}};
  EXPECT_EQ(list->parameters, expected);
  EXPECT_NE(Run("SessionList.SetParameter({}, 'a', 1)"), "");
}

TEST_F(SessionListTest, TheSelectionCountsFromOneAndOutsideTheListGivesNothing) {
  list.emplace(context, std::vector<Entry>{{u"one", 3, 7, 10}, {u"two", 5, 7, 99}, {u"three", 1, 8, 10}});
  ASSERT_EQ(Run("SessionList:SetSessionNum(2); name = SessionList:GetSessionName();"
                "track = SessionList:GetTrackNum(); sid = SessionList:GetSessionId()"),
            "");
  lua_getglobal(L, "name");
  EXPECT_EQ(ReadScriptWString(L, -1), u"two");
  // The length is in bytes: three UTF-16 units are 6, and the terminator adds 2. An empty name is
  // therefore the two zero bytes expected further down.
  EXPECT_EQ(lua_objlen(L, -1), 8u);
  lua_pop(L, 1);
  EXPECT_TRUE(True("track == 5 and sid == 1001"));

  // Network ids compare by their first words (the machine id).
  EXPECT_TRUE(True("(function() SessionList:SetSessionNum(1); local a = SessionList:GetNetId();"
                   "SessionList:SetSessionNum(2); local b = SessionList:GetNetId();"
                   "SessionList:SetSessionNum(3); local c = SessionList:GetNetId();"
                   "return a == b and a ~= c and getmetatable(a) == NETIDMETA end)()"));

  // With three entries these are one below the first, one past the last, and a negative number.
  // Selecting them is no error; only the answers become empty.
  for (const char* outside : {"0", "4", "-1"}) {
    SCOPED_TRACE(outside);
    ASSERT_EQ(Run(std::string("SessionList:SetSessionNum(") + outside + ")"), "");
    EXPECT_TRUE(True("SessionList:GetNetId() == nil and SessionList:GetTrackNum() == 0 and "
                     "SessionList:GetSessionId() == 0 and SessionList:GetMaxPublicSlots() == 0 and "
                     "SessionList:GetSessionName() == '\\0\\0' and SessionList:GetSessionInfo() == nil and "
                     "SessionList:JoinSession() == false"));
  }
}

}  // namespace
}  // namespace vv
