// The browsing service's listing as the kit reads it, whatever keys a
// browser asks for.

#include "ServerBrowse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LobbyProcess.h"
#include "LobbyTestStore.h"
#include "QueryReport.h"
#include "platform/matchmaking/LobbyWire.h"
#include "platform/matchmaking/QueryReportWire.h"
#include "platform/matchmaking/ServerBrowseWire.h"

namespace vv::lobby {
namespace {

TEST(ServerBrowse, AKeyAskedForTwiceIsListedOnceSoTheKitKeepsTheGame) {
  test::TempFolder folder;
  test::LobbyTestStore db;
  ASSERT_TRUE(db.Open(false, folder.path)) << db.error;
  ReportedValues values;
  values.keys = {{1, "Ann's game"}, {8, "2"}, {10, "8"}};
  WireWriter w;
  WriteReportedValues(w, values);
  LobbyStore::Listing listing;
  listing.key = {0x7f000001u, 0x1000, 1};
  listing.game = kGameName;
  listing.listed = true;
  listing.values = ToHex(w.Bytes().data(), w.Bytes().size());
  listing.holder = "test";
  ASSERT_TRUE(db.store->SaveListing(listing));

  struct Case {
    std::vector<uint8_t> asked;
    std::vector<uint8_t> listed;
  };
  const Case cases[] = {
      {{1, 8}, {1, 8}},
      {{1, 1}, {1}},
      {{8, 1, 8, 10, 1}, {8, 1, 10}},
  };
  ServerBrowseService browse(*db.store);
  for (const Case& c : cases) {
    const std::vector<unsigned char> request = WriteListRequest({kGameName, "", c.asked});
    FrameView view;
    ASSERT_EQ(ReadFrame(request.data(), request.size(), &view), kFrameReady);
    std::vector<unsigned char> out;
    ASSERT_TRUE(browse.Handle(view, {0x0100007fu, 0x3412}, &out));
    FrameView first;
    ASSERT_EQ(ReadFrame(out.data(), out.size(), &first), kFrameReady);
    ServerEntry entry;
    ASSERT_TRUE(ReadServerEntry(first, &entry)) << "asked for " << c.asked.size() << " keys";
    std::vector<uint8_t> listed;
    for (const KeyValue& k : entry.keys) listed.push_back(k.id);
    EXPECT_EQ(listed, c.listed);
  }
}

// A loop round the machine stretched to seconds reads the other
// processes' listings once, not again every kOthersMs of it (each read
// makes every answer anew, which stretches the round further); the next
// round reads them again once kOthersMs have passed.
TEST(ServerBrowse, OneServerRoundReadsOtherProcessesListingsOnceHoweverLongItRuns) {
  test::TempFolder folder;
  test::LobbyTestStore db;
  ASSERT_TRUE(db.Open(false, folder.path)) << db.error;
  LobbyStore::Listing other;
  other.key = {0x0a000001u, 0x1000, 1};
  other.game = kGameName;
  other.listed = true;
  other.holder = "another process";
  ASSERT_TRUE(db.store->SaveListing(other));
  int64_t now = 1000000;
  QueryReportService own(*db.store, "this process", 45000, [&now] { return now; });
  ServerBrowseService browse(*db.store, {}, &own);
  struct Step {
    bool newRound;
    int64_t laterMs;
    uint64_t reads;
  } steps[] = {
      {true, 0, 1},                                     // the round's first look reads
      {false, 10 * ServerBrowseService::kOthersMs, 1},  // the same round, however long
      {true, 0, 2},                                     // the next round, kOthersMs on
      {true, ServerBrowseService::kOthersMs / 2, 2},    // too soon for another
  };
  for (const Step& step : steps) {
    now += step.laterMs;
    if (step.newRound) browse.NewRound();
    browse.ListsSessionPlayer(kGameName, 1, 100001);
    EXPECT_EQ(browse.OthersReads(), step.reads) << "at " << now;
  }
}

}  // namespace
}  // namespace vv::lobby
