// The AI data file: writer and reader agree, the three endings, and damaged
// files are refused whole with one line on standard error.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "AiTestSupport.h"
#include "TempDir.h"
#include "core/LittleEndian.h"

namespace vv {
namespace {

using test::LoadedAi;

// The orientation is a quarter turn about y: rows 0 and 2 are replaced and row 1 keeps the
// identity's (0, 1, 0). Being different from the identity, it shows up a start point whose
// orientation was lost on the way. The x position tells one start from another.
StartPoint Start(float x) {
  StartPoint p;
  p.position = {x, 1.0f, 2.0f};
  p.orientation = Matrix4::Identity();
  p.orientation.SetRow(0, {0.0f, 0.0f, -1.0f});
  p.orientation.SetRow(2, {1.0f, 0.0f, 0.0f});
  return p;
}

// A ring of 20 with an alternative over sectors 5 to 9 of it, distinct
// route properties, three start points, one split line and the tree.
AiTrackFile FullFile() {
  // The band runs from radius 94 to 106 with the centre on the left, so the left points are the
  // inner ones.
  AiTrackFile file = test::RingFile(20, 100.0f, 6.0f);
  std::vector<Vector3> left, right;
  // Covers main sectors 5, 6, 7 and 8, the end being exclusive. Scaling the left points by 1.02
  // moves them from radius 94 to 95.88, so the alternative's lines differ from the main route's
  // and a mix-up of the two routes shows in a comparison.
  for (int i = 5; i < 9; ++i) {
    left.push_back(file.routes[0].sectors[size_t(i)].left * 1.02f);
    right.push_back(file.routes[0].sectors[size_t(i)].right);
  }
  AiRouteRecord alternative = MakeAiRoute(1, left, right, 1.0f);
  // These values differ from the defaults that the round trip expects on route 0 (0, 0.5, 0, 0 and
  // 2), so a property that was not read cannot pass unnoticed.
  alternative.hasProperties = true;
  alternative.kind = 2;
  alternative.takeThreshold = 0.75f;
  alternative.minimumSpeed = 40.0f;
  alternative.maximumSpeed = 120.0f;
  alternative.maximumCars = 3;
  file.routes.push_back(alternative);
  // Must follow the push_back, since the route is named by its index, 1. The range is the loop's:
  // from sector 5 up to, but not including, 9.
  JoinAlternativeRoute(file, 1, 5, 9);
  // One odd value in each of three different sectors, so that a field read from the wrong sector
  // or the wrong offset fails the comparison.
  file.routes[0].sectors[3].speedLimit = 90.0f;
  file.routes[0].sectors[4].resetAllowed = 0;
  file.routes[0].sectors[6].spare = 77;
  const StartPoint starts[] = {Start(1.0f), Start(2.0f), Start(3.0f)};
  // These references point into the routes' sector storage. They are taken after the last route
  // was added, because growing file.routes could move it.
  const auto& s10 = file.routes[0].sectors[10];
  const auto& s11 = file.routes[0].sectors[11];
  const Vector3 at = (s10.left + s10.right + s11.left + s11.right) * 0.25f;  // inside sector 10
  const AiSplitLine splits[] = {{at, file.routes[0].sectors[10].left, file.routes[0].sectors[10].right}};
  // The tag announces the point section, so the two are set together; a test that changes the tag
  // has to clear pointSection as well.
  file.endTag = kAiTagPoints;
  file.pointSection = WriteAiPointSection(starts, splits);
  // Comes last, when both routes and their sectors are in place, because the leaves refer to
  // sectors by route and index.
  BuildAiSectorTree(file, 3);
  return file;
}

// Where a link leads, as (route, index).
std::pair<int, int> Where(const AiSector* s) { return {s->route->index, s->index}; }

// Works in two steps. The bytes are first parsed back into records and compared as a whole, then
// loaded into the runtime data, where links, twins and leaves have become pointers and need
// checking one by one.
TEST(AiTrackFile, WriterAndReaderRoundTripExactly) {
  const AiTrackFile file = FullFile();
  AiTrackFile read;
  std::string error;
  ASSERT_TRUE(ParseAiTrackFile(WriteAiTrackFile(file), read, error)) << error;
  EXPECT_EQ(read, file);

  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(file));
  AiTrackData& ai = *loaded.ai;
  ASSERT_EQ(ai.routeCount, 2);
  for (int r = 0; r < 2; ++r) {
    const AiRouteRecord& route = file.routes[size_t(r)];
    ASSERT_EQ(ai.routes[r].SectorCount(), int(route.sectors.size()));
    EXPECT_EQ(ai.routes[r].index, r);
    for (int i = 0; i < ai.routes[r].SectorCount(); ++i) {
      const AiSectorRecord& want = route.sectors[size_t(i)];
      const AiSector& got = ai.routes[r].sectors[size_t(i)];
      // The record stores a link as a route and an index, the loaded sector as a pointer. Where
      // turns the pointer back into a pair so that the two can be compared.
      EXPECT_EQ(Where(got.next), std::make_pair(want.nextRoute, want.nextIndex)) << r << "/" << i;
      EXPECT_EQ(Where(got.previous), std::make_pair(want.previousRoute, want.previousIndex)) << r << "/" << i;
      EXPECT_EQ(got.left, want.left);
      EXPECT_EQ(got.racingLine, want.racingLine);
      EXPECT_EQ(got.innerRight, want.innerRight);
      EXPECT_EQ(got.speedLimit, want.speedLimit);
      EXPECT_EQ(got.resetAllowed, want.resetAllowed);
      EXPECT_EQ(got.spare2, want.spare);
      // The entry mark is expected on the alternative's first sector and nowhere on the main
      // route.
      EXPECT_EQ(got.routeEntry, r == 1 && i == 0);
    }
  }
  // The twins point at each other; no other sector has one.
  EXPECT_EQ(ai.routes[1].sectors[0].twin, loaded.Sector(0, 5));
  EXPECT_EQ(loaded.Sector(0, 5)->twin, &ai.routes[1].sectors[0]);
  // The junction gives two twins in total, one from each side: alternative sector 0 and main
  // sector 5. A higher count would mean that a stray link was set on some other sector.
  int twins = 0;
  for (int r = 0; r < 2; ++r)
    for (const AiSector& s : ai.routes[r].sectors) twins += s.twin != nullptr;
  EXPECT_EQ(twins, 2);
  // Route 0 was stored without properties and keeps the defaults.
  EXPECT_EQ(ai.routes[0].kind, 0);
  EXPECT_EQ(ai.routes[0].takeThreshold, 0.5f);
  EXPECT_EQ(ai.routes[0].minimumSpeed, 0.0f);
  EXPECT_EQ(ai.routes[0].maximumSpeed, 0.0f);
  EXPECT_EQ(ai.routes[0].maximumCars, 2);
  EXPECT_EQ(ai.routes[1].kind, 2);
  EXPECT_EQ(ai.routes[1].takeThreshold, 0.75f);
  EXPECT_EQ(ai.routes[1].minimumSpeed, 40.0f);
  EXPECT_EQ(ai.routes[1].maximumSpeed, 120.0f);
  EXPECT_EQ(ai.routes[1].maximumCars, 3);
  // The start/split section reached the track, the split on its sector.
  RaceTrack& track = *loaded.track;
  ASSERT_EQ(track.startPointCount, 3);
  // Index 2 holds Start(3.0f), so the x of 3 shows that the order of the start points is kept as
  // well as their values.
  EXPECT_EQ(track.startPoints[2].position, (Vector3{3.0f, 1.0f, 2.0f}));
  EXPECT_EQ(track.startPoints[2].orientation.Row(2), (Vector3{1.0f, 0.0f, 0.0f}));
  ASSERT_EQ(track.splitPointCount, 1);
  EXPECT_TRUE(track.splitPoints[0].onRoute);
  // The split's position is the mean of the four corners of sector 10, so the search has to settle
  // on that sector and not on a neighbour sharing one of its lines.
  EXPECT_EQ(track.splitPoints[0].sector, 10);
  // The tree's leaves name the sectors of their references.
  ASSERT_TRUE(ai.tree.IsLoaded());
  // The sizes are asserted, not just expected, because the loops below index both containers with
  // the same i.
  ASSERT_EQ(ai.tree.Leaves().size(), file.leaves.size());
  ASSERT_EQ(ai.tree.Nodes().size(), file.nodes.size());
  for (size_t i = 0; i < file.leaves.size(); ++i) {
    const int32_t ref = file.leaves[i].reference;
    // The stored reference packs route and sector into one integer; AiLeafRoute and AiLeafSector
    // take it apart to find the sector that the loaded leaf must point at.
    EXPECT_EQ(ai.tree.Leaves()[i].sector, loaded.Sector(AiLeafRoute(ref), AiLeafSector(ref)));
  }
  for (size_t i = 0; i < file.nodes.size(); ++i) {
    EXPECT_EQ(ai.tree.Nodes()[i].first, file.nodes[i].first);
    EXPECT_EQ(ai.tree.Nodes()[i].count, file.nodes[i].count);
  }
}

// Runs the same two routes through five endings. The last has a tag that is none of the named ones
// and must still load, with neither points nor tree, just as kAiTagNoPoints does.
TEST(AiTrackFile, TheEndingsSayWhereThePointsComeFromAndWhetherTheTreeIsUsed) {
  struct Case {
    int32_t endTag;
    bool hasTree;
    bool pointsFromFile;  // else the stage's own files (none here: the 8 defaults)
  };
  const Case cases[] = {
      {kAiTagNoPoints, false, false},
      {kAiTagPoints, false, true},
      {kAiTagTree, true, false},
      {kAiTagPoints, true, true},
      {0x12345, false, false},
  };
  for (const Case& c : cases) {
    AiTrackFile file = FullFile();
    file.endTag = c.endTag;
    file.hasTree = c.hasTree;
    // Keeps the records in step with the tag: the point section stays filled just where
    // kAiTagPoints announces it.
    if (c.endTag != kAiTagPoints) file.pointSection.clear();
    // The comma joins both calls into one statement, so the condition governs the nodes as well as
    // the leaves.
    if (!c.hasTree) file.leaves.clear(), file.nodes.clear();
    LoadedAi loaded;
    ASSERT_TRUE(loaded.Load(file)) << std::hex << c.endTag;
    EXPECT_EQ(loaded.ai->tree.IsLoaded(), c.hasTree) << std::hex << c.endTag;
    // The count tells the source: FullFile writes 3 start points, while the fallback gives 8.
    EXPECT_EQ(loaded.track->startPointCount, c.pointsFromFile ? 3 : 8) << std::hex << c.endTag;
    EXPECT_EQ(loaded.ai->routeCount, 2);
  }
}

// A file without routes fails to load like a damaged one but prints nothing, which is what sets
// the two apart for a caller watching standard error.
TEST(AiTrackFile, AFileOfNoRoutesIsMissingWithoutAMessage) {
  AiTrackFile file;
  LoadedAi loaded;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loaded.Load(file));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(loaded.ai->routeCount, 0);
}

// Offsets of the words of the full file, for damage that the records cannot
// express.
constexpr size_t kRouteCountAt = 4;
// The route list begins at byte 8, after two words, and the sector count is the second word of a
// route's header: 8 + 4 = 12.
constexpr size_t kFirstSectorCountAt = 12;

// Overwrites four bytes in place without a bounds check, so `at + 4` must not exceed the size.
// Negative counts are passed as their two's complement, -1 as 0xFFFFFFFF.
void SetWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { StoreLE32(bytes.data() + at, value); }

TEST(AiTrackFile, DamagedFilesAreRefusedWholeWithOneLine) {
  using Records = std::function<void(AiTrackFile&)>;
  using Bytes = std::function<void(std::vector<uint8_t>&)>;
  const size_t full = WriteAiTrackFile(FullFile()).size();
  // Where the end tag begins: two leading words, then three header words and 20 sectors for route
  // 0, three words and 4 sectors for route 1, and the 20 bytes of its five properties. Route 0 has
  // no properties to count. Changing FullFile's routes means changing this sum.
  const size_t routesEnd = 8 + 4 * 3 + 20 * kAiSectorRecordBytes + 4 * 3 + 4 * kAiSectorRecordBytes + 20;
  struct Case {
    const char* what;
    // A case fills one of the two: `records` edits the file before it is written, `bytes` edits
    // the written result. The other is null and skipped.
    Records records;
    Bytes bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Many cases sit just past a limit: link index 20 on a route of sectors 0 to 19, or a node whose
  // first child is the last node, which puts the second child one past the end. The start-point
  // count is the third word from routesEnd, hence the + 8.
  const Case cases[] = {
      {"17 routes", [](AiTrackFile& f) { f.routes.resize(17, f.routes[0]); }, nullptr},
      {"a negative route count", nullptr, [](auto& b) { SetWord(b, kRouteCountAt, uint32_t(-1)); }},
      {"more sectors than bytes", nullptr, [](auto& b) { SetWord(b, kFirstSectorCountAt, 21); }},
      {"more sectors than a link holds", nullptr, [](auto& b) { SetWord(b, kFirstSectorCountAt, 70000); }},
      {"a negative sector count", nullptr, [](auto& b) { SetWord(b, kFirstSectorCountAt, uint32_t(-2)); }},
      {"an empty main route", [](AiTrackFile& f) { f.routes[0].sectors.clear(); }, nullptr},
      {"a next link past the route", [](AiTrackFile& f) { f.routes[0].sectors[3].nextIndex = 20; }, nullptr},
      {"a previous link below 0", [](AiTrackFile& f) { f.routes[0].sectors[3].previousIndex = -1; }, nullptr},
      {"a link to a route not in the file", [](AiTrackFile& f) { f.routes[1].sectors[3].nextRoute = 2; }, nullptr},
      {"a link past another route", [](AiTrackFile& f) { f.routes[1].sectors[3].nextIndex = 20; }, nullptr},
      {"an alternative without a twin", [](AiTrackFile& f) { f.routes[1].sectors[0].twin = -1; }, nullptr},
      {"a twin past the main route", [](AiTrackFile& f) { f.routes[1].sectors[0].twin = 20; }, nullptr},
      {"a junction on a sector of route index 0", [](AiTrackFile& f) { f.routes[1].sectors[0].route = 0; }, nullptr},
      {"a point that is not a number", [=](AiTrackFile& f) { f.routes[0].sectors[2].racingLine.x = nan; }, nullptr},
      {"a leaf on a route not in the file", [](AiTrackFile& f) { f.leaves[3].reference = AiLeafReference(2, 0); }, nullptr},
      {"a leaf past its route", [](AiTrackFile& f) { f.leaves[3].reference = AiLeafReference(1, 5); }, nullptr},
      {"a leaf on a negative route", [](AiTrackFile& f) { f.leaves[3].reference = AiLeafReference(-1, 0); }, nullptr},
      {"a tree of no nodes", [](AiTrackFile& f) { f.nodes.clear(); }, nullptr},
      {"a child before its parent", [](AiTrackFile& f) { f.nodes[0] = {0, 0}; }, nullptr},
      {"a child past the nodes", [](AiTrackFile& f) { f.nodes[0] = {int32_t(f.nodes.size()) - 1, 0}; }, nullptr},
      {"a shared child",
       [](AiTrackFile& f) {
         // A count of 0 marks an inner node whose children are `first` and `first + 1`; otherwise
         // the node is a run of leaves. Here node 0 leads to 1 and 2, and both of those lead to 3
         // and 4. Each index is in range and after its parent, so the sharing is the one thing
         // wrong.
         f.nodes = {{1, 0}, {3, 0}, {3, 0}, {0, 1}, {1, 1}};
       },
       nullptr},
      {"a leaf run past the leaves", [](AiTrackFile& f) { f.nodes.back().count = int32_t(f.leaves.size()) + 1; }, nullptr},
      {"a negative leaf count of a node", [](AiTrackFile& f) { f.nodes.back().count = -1; }, nullptr},
      {"a negative start-point count", nullptr, [=](auto& b) { SetWord(b, routesEnd + 8, uint32_t(-1)); }},
      {"more start points than bytes", nullptr, [=](auto& b) { SetWord(b, routesEnd + 8, 1000); }},
      {"a file cut in a sector", nullptr, [](auto& b) { b.resize(500); }},
      {"a file cut before the tag", nullptr, [=](auto& b) { b.resize(routesEnd); }},
      {"a file cut in the points", nullptr, [=](auto& b) { b.resize(routesEnd + 30); }},
      {"a file cut in the tree", nullptr, [=](auto& b) { b.resize(full - 40); }},
      {"a file without its last word", nullptr, [=](auto& b) { b.resize(full - 4); }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so damage does not carry over into the next.
    AiTrackFile file = FullFile();
    if (c.records) c.records(file);
    std::vector<uint8_t> bytes = WriteAiTrackFile(file);
    if (c.bytes) c.bytes(bytes);
    LoadedAi loaded;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loaded.ai->LoadFromBytes(bytes, "stage/data/trackai.bin")) << c.what;
    const std::string message = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match at the start alone, so this tests that the message begins
    // with the name given to LoadFromBytes.
    EXPECT_EQ(message.rfind("stage/data/trackai.bin: ", 0), 0u) << c.what << ": " << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << c.what << ": " << message;
    EXPECT_EQ(loaded.ai->routeCount, 0) << c.what;
    EXPECT_FALSE(loaded.ai->tree.IsLoaded()) << c.what;
    // The point lies on sector 0's start line, at radius 100 and angle 0, so a sector kept from
    // the refused file would be there to find.
    EXPECT_EQ(loaded.ai->FindSector(nullptr, {100.0f, 0.0f, 0.0f}, 1000.0f), nullptr) << c.what;
  }
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// The stage folder on disk: Load reads "data/trackai.bin", a variant
// "trackai.N", and treats a missing or damaged file alike: no routes, the
// start and split points from the stage's own files.
TEST(AiTrackFile, LoadReadsTheStagesFileAndFallsBackToItsPointFiles) {
  test::TempDir dir;
  const std::string stage = "data/tracks/t/t1/a/";
  const std::vector<uint8_t> good = WriteAiTrackFile(FullFile());
  dir.Write(stage + "data/trackai.bin", std::string(good.begin(), good.end()));
  // The first 100 bytes still announce 20 sectors but cannot hold them, which makes variant 2 a
  // damaged file.
  dir.Write(stage + "data/trackai.2", std::string(good.begin(), good.begin() + 100));
  // A single start point at (7, 0, 7) cannot be confused with the data file's 3 or the 8 defaults.
  dir.Write(stage + "data/startpoints.qed",
            "Count = 1\nStartpoints = { { Position = {7, 0, 7}, Orientation = { x = {1, 0, 0}, y = {0, 1, 0}, "
            "z = {0, 0, 1} } } }\n");
  const std::filesystem::path previous = std::filesystem::current_path();
  // The stage path is relative, so the process has to run inside the temporary folder for the
  // loader to find these files.
  std::filesystem::current_path(dir.Path());
  {
    LoadedAi loaded;
    // Replaces the empty stage set by LoadedAi's constructor, and has to come before Load.
    loaded.track->stagePath = stage;
    EXPECT_TRUE(loaded.ai->Load(*loaded.track));
    EXPECT_EQ(loaded.ai->routeCount, 2);
    EXPECT_EQ(loaded.ai->track, loaded.track.get());
    // Three, not one: the points in the data file win over startpoints.qed when both are present.
    EXPECT_EQ(loaded.track->startPointCount, 3);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(loaded.ai->LoadDataFile(2));
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("trackai.2: "), std::string::npos) << message;
    // The two routes from the successful load above are gone too; a failed load does not leave the
    // earlier data in place.
    EXPECT_EQ(loaded.ai->routeCount, 0);
    EXPECT_FALSE(loaded.ai->LoadDataFile(3));  // no such file: quietly

    // Without either file the computer drivers cannot leave the grid: the
    // player is told why.
    std::filesystem::remove(dir / (stage + "data/trackai.bin"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loaded.ai->Load(*loaded.track));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(stage + "data/trackai.bin is missing"), std::string::npos) << said;
    EXPECT_NE(said.find(stage + "data/splines.ai is missing; the computer drivers have no routes and stay on the grid"),
              std::string::npos)
        << said;
    EXPECT_EQ(loaded.ai->routeCount, 0);
    EXPECT_EQ(loaded.ai->arenaRadius, 10.0f);
    // With the data file removed, the one point from startpoints.qed takes the place of the three
    // loaded first. Asserted because the next line reads element 0.
    ASSERT_EQ(loaded.track->startPointCount, 1);
    EXPECT_EQ(loaded.track->startPoints[0].position, (Vector3{7.0f, 0.0f, 7.0f}));
  }
  // Returns to the saved directory before `dir` is destroyed at the end of the test, since some
  // platforms refuse to remove a process's current directory.
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace vv
