// What the LAN and online lists share: the selected session's name, next
// track and slots read from its replicated session, and an empty name and
// zeros without a selection.

#include "net/peer/ReplicatedSessionList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/replication/ReplicatedHandle.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"

namespace vv {
namespace {

// Checks that the shared list code answers name, track and slot questions from whichever session
// is selected. The stub serves sessions out of a plain vector, whose handles hold them, and gives
// null when nothing is selected. The test moves the selection across two sessions and then past
// both ends.
class ListOfSessions : public net::ReplicatedSessionList {
 public:
  explicit ListOfSessions(NetContext& context) : ReplicatedSessionList(context, false) {}
  net::NetAddressBlock GetNetId() override { return {}; }
  uint32_t GetSessionId() override { return 0; }
  int32_t GetNumSessions() override { return int32_t(sessions.size()); }
  bool Update() override { return true; }
  void Refresh() override {}
  bool IsRefreshCompleted() override { return true; }
  ReplicatedObject* GetSessionInfo() override {
    return HasSelection() ? sessions[size_t(Selected())].Get() : nullptr;
  }
  void CreateSession() override {}

  std::vector<ReplicatedHandle> sessions;
};

// A session with slots 8/2 (3 and 1 filled) and races on the given stages,
// the next one at `next` (0-based).
ReplicatedHandle MakeSession(const std::u16string& name, const std::vector<uint32_t>& stages, uint32_t next) {
  auto* session = new ReplicatedSession;
  // The handle takes its reference at once, so the session has an owner while its members are
  // filled in and when it is returned.
  ReplicatedHandle handle(session);
  session->SessionName.Set(name);
  session->MaxPublicSlots.Set(8);
  session->MaxPrivateSlots.Set(2);
  session->FilledPublicSlots.Set(3);
  session->FilledPrivateSlots.Set(1);
  for (uint32_t stage : stages) {
    auto* race = new ReplicatedRaceInfo;
    race->StageNr.Set(stage);
    session->Races.PushBack(race);
  }
  session->NextRace.Set(next);
  return handle;
}

TEST(ReplicatedSessionList, TheSelectedSessionAnswersAndNoSelectionGivesZeros) {
  NetContext context;
  // Set before any session is made and declared before the list, so the list's handles let go of
  // their sessions while this scope is still current.
  ReplicationScope::Use use(context.replication);
  ListOfSessions list(context);
  list.sessions.push_back(MakeSession(u"first", {17, 33}, 1));
  list.sessions.push_back(MakeSession(u"no races", {}, 0));

  list.SetSessionNum(0);
  EXPECT_EQ(list.GetSessionName(), u"first");
  // `next` is 0-based, so 1 picks the second of the stages 17 and 33.
  EXPECT_EQ(list.GetTrackNum(), 33);
  EXPECT_EQ(list.GetMaxPublicSlots(), 8);
  EXPECT_EQ(list.GetMaxPrivateSlots(), 2);
  EXPECT_EQ(list.GetPublicFilledSlots(), 3);
  EXPECT_EQ(list.GetPrivateFilledSlots(), 1);

  list.SetSessionNum(1);
  EXPECT_EQ(list.GetSessionName(), u"no races");
  // NextRace is 0 here but Races is empty, so there is no entry to read and the answer is 0.
  EXPECT_EQ(list.GetTrackNum(), 0);

  // With two sessions the valid numbers are 0 and 1; these are the nearest ones outside on either
  // side.
  for (int32_t outside : {-1, 2}) {
    list.SetSessionNum(outside);
    EXPECT_EQ(list.GetSessionName(), u"");
    EXPECT_EQ(list.GetTrackNum(), 0);
    EXPECT_EQ(list.GetMaxPublicSlots() + list.GetMaxPrivateSlots(), 0);
    EXPECT_EQ(list.GetPublicFilledSlots() + list.GetPrivateFilledSlots(), 0);
  }
  EXPECT_TRUE(list.IsRefreshConnectionQualityCompleted());
}

}  // namespace
}  // namespace vv
