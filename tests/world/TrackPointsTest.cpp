#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "WorldTestSupport.h"
#include "core/MemoryStream.h"
#include "world/RaceTrack.h"

namespace vv {
namespace {

class TrackPoints : public ::testing::Test {
 protected:
  // The stage path needs its closing slash, because the file paths are made by appending to it
  // directly.
  TrackPoints() {
    track.stagePath = dir.Path() + "/";
    routeSectorSearch = &search;
  }
  // The global points at a member of this fixture, so it has to be cleared before that member
  // goes.
  ~TrackPoints() override { routeSectorSearch = nullptr; }

  test::TempDir dir;
  RaceTrack track;
  test::OneSector search;
};

TEST_F(TrackPoints, WithoutFilesThereAreEightDefaultStartPointsAndNoSplits) {
  // A stale count, so that the 0 expected below shows that a failed load empties the list.
  track.splitPointCount = 5;
  EXPECT_FALSE(StartPoints::Load(-1, track));
  EXPECT_FALSE(SplitPoints::Load(-1, track));
  EXPECT_EQ(track.splitPointCount, 0);
  ASSERT_EQ(track.startPointCount, 8);
  for (int i = 0; i < 8; ++i) {
    // The defaults stand in a row along x, 2 apart: (0, 0, 2), (2, 0, 2) and so on up to (14, 0,
    // 2).
    EXPECT_EQ(track.startPoints[i].position, Vector3(2.0f * float(i), 0.0f, 2.0f));
    EXPECT_EQ(track.startPoints[i].orientation, Matrix4::Identity());
  }
}

TEST_F(TrackPoints, VariantNamesTheFile) {
  // Variant -1 stands for the plain .qed file; 0 and above become the extension themselves.
  EXPECT_EQ(StartPoints::FilePath("s/", -1), "s/data\\startpoints.qed");
  EXPECT_EQ(StartPoints::FilePath("s/", 0), "s/data\\startpoints.0");
  EXPECT_EQ(SplitPoints::FilePath("s/", 12), "s/data\\splitpoints.12");
  // The back slash and the case are the file layer's to normalise.
  dir.Write("data/startpoints.3",
            "Count = 1 Startpoints = { { Position = {1, 2, 3}, Orientation = { x = {0, 0, -1}, y = {0, 1, 0}, "
            "z = {1, 0, 0} } } }");
  // Only variant 3 has a file here, and the plain variant does not fall back to it.
  EXPECT_FALSE(StartPoints::Load(-1, track));
  EXPECT_TRUE(StartPoints::Load(3, track));
  ASSERT_EQ(track.startPointCount, 1);
  EXPECT_EQ(track.startPoints[0].position, Vector3(1, 2, 3));
  // The script's x, y and z become rows 0 to 2 of the matrix. The script gives no fourth column or
  // row, so the loader has to fill those in as the two checks on m expect.
  EXPECT_EQ(track.startPoints[0].orientation.Row(0), Vector3(0, 0, -1));
  EXPECT_EQ(track.startPoints[0].orientation.Row(2), Vector3(1, 0, 0));
  EXPECT_EQ(track.startPoints[0].orientation.m[3][3], 1.0f);
  EXPECT_EQ(track.startPoints[0].orientation.m[0][3], 0.0f);
}

// A file of `count` entries that says it has `declared`.
std::string PointFile(const char* list, int declared, int count, const char* entry) {
  // The header's number and the number of entries are independent, so a test can declare more or
  // fewer points than the list holds.
  std::string text = "Count = " + std::to_string(declared) + "\n" + list + " = {\n";
  for (int i = 0; i < count; ++i) text += std::string(entry) + ",\n";
  return text + "}\n";
}

TEST_F(TrackPoints, FileCountsAreBoundedAndAnEmptyStartListGivesTheDefaults) {
  const char* start = "{ Position = {5, 0, 5}, Orientation = { x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1} } }";
  const char* split = "{ Position = {0, 0, 0}, Left = {-1, 0, 0}, Right = {1, 0, 0} }";
  // Start points stop at 100 and split points at 64, as the 150 case shows. With 65 declared and
  // two present, both lists end at the two real entries. A count of 0 or below reads no entry even
  // though two are there, which leaves the eight default starts and no splits.
  struct Case {
    int declared, entries, starts, splits;
  } cases[] = {{3, 3, 3, 3}, {150, 150, 100, 64}, {65, 2, 2, 2}, {-4, 2, 8, 0}, {0, 2, 8, 0}};
  for (const Case& c : cases) {
    dir.Write("data/startpoints.qed", PointFile("Startpoints", c.declared, c.entries, start));
    dir.Write("data/splitpoints.qed", PointFile("Splitpoints", c.declared, c.entries, split));
    testing::internal::CaptureStderr();
    // The result tells that a file was found and run, not that its count was good: it is true even
    // for -4.
    EXPECT_TRUE(StartPoints::Load(-1, track));
    EXPECT_TRUE(SplitPoints::Load(-1, track));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(track.startPointCount, c.starts) << c.declared;
    EXPECT_EQ(track.splitPointCount, c.splits) << c.declared;
    // A count the lists cannot keep is reported.
    EXPECT_EQ(said.empty(), c.declared == 3 || c.declared == 0) << c.declared << ": " << said;
  }
}

// A point at the origin or at no number would put cars or split lines where
// none belong: the list ends before an entry that is missing, of the wrong
// kind or not finite, and says so; a start list left empty is the defaults.
TEST_F(TrackPoints, ListsEndAtAMissingOrDamagedEntry) {
  // An empty `said` means that nothing may be printed. The first case shows that a bad or absent
  // Orientation does not damage a point, only its Position does, while the last shows that an
  // Orientation with an infinite number in it does. Entries are numbered from 1 in the messages,
  // as in the script.
  struct Case {
    const char* text;
    int starts;
    const char* said;
  } cases[] = {
      {"Count = 2 Startpoints = { { Position = {1, 1, 1}, Orientation = 5 }, { Position = {2, 2, 2} } }", 2, ""},
      {"Count = 3 Startpoints = { { Position = {1, 1, 1} }, { Position = {2, 2, 2} } }", 2,
       "startpoints.qed: Startpoints[3] is missing or damaged: the first 2 of 3 are used"},
      {"Count = 2 Startpoints = { { Position = {1, 1, 1} }, 7 }", 1, "Startpoints[2] is missing or damaged"},
      {"Count = 2 Startpoints = { { Position = {1, 1, 1} }, { Position = {0/0, 0, 0} } }", 1,
       "Startpoints[2] is missing or damaged"},
      {"Count = 1 Startpoints = { { Position = {1, 1, 1}, Orientation = { x = {1/0, 0, 0} } } }", 8,
       "Startpoints[1] is missing or damaged: the first 0 of 1 are used"},
  };
  for (const Case& c : cases) {
    dir.Write("data/startpoints.qed", c.text);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(StartPoints::Load(-1, track));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(track.startPointCount, c.starts) << c.text;
    if (*c.said) EXPECT_NE(said.find(c.said), std::string::npos) << said;
    else EXPECT_EQ(said, "");
  }
  EXPECT_EQ(track.startPoints[0].position, Vector3(0, 0, 2));  // the defaults
  dir.Write("data/splitpoints.qed",
            "Count = 2 Splitpoints = { { Position = {0, 0, 0}, Left = {-1, 0, 0}, Right = {1, 0, 0} },"
            " { Position = {0, 0, 9}, Left = {0/0, 0, 9}, Right = {1, 0, 9} } }");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(SplitPoints::Load(-1, track));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Splitpoints[2] is missing or damaged"), std::string::npos);
  // The second line has a sound Position and Right; the NaN in Left alone is enough to end the
  // list before it.
  EXPECT_EQ(track.splitPointCount, 1);
}

// One line lies on the sector and one beside it, so a single call shows both outcomes. The sector
// runs from z = 0 to z = 10 and starts 100 along the route.
TEST_F(TrackPoints, FinishPlacesSplitLinesOnTheirSector) {
  search.sector.index = 7;
  search.sector.length = 10.0f;
  search.sector.distance = 100.0f;
  search.sector.startLeft = {-6, 1, 0};
  search.sector.startNormal = {0, 0, 1};
  search.sector.endLeft = {-6, 1, 10};
  search.sector.endNormal = {0, 0, 1};
  // An arbitrary value that must come back as the search's lastBudget, which shows that Finish
  // hands it on.
  search.lap = 1234.0f;
  search.maxX = 50.0f;
  track.splitPointCount = 2;
  track.splitPoints[0].position = {1, 5, 4};
  track.splitPoints[0].left = {-5, 2, 4};
  track.splitPoints[0].right = {5, 2, 4};
  track.splitPoints[1].position = {60, 0, 0};  // beyond the sector
  track.splitPoints[1].left = {60, 0, -3};
  track.splitPoints[1].right = {60, 0, 3};
  // A leftover distance, which Finish must set back to 0 when the line has no sector.
  track.splitPoints[1].routeDistance = 9.0f;

  EXPECT_FALSE(SplitPoints::Finish(track));
  EXPECT_EQ(search.lastBudget, 1234.0f);
  const SplitPoint& on = track.splitPoints[0];
  EXPECT_TRUE(on.onRoute);
  EXPECT_EQ(on.sector, 7);
  EXPECT_EQ(on.left, Vector3(-5, 0, 4));
  EXPECT_EQ(on.position, Vector3(0, 0, 4));  // the midpoint, not the loaded point
  // The normal is the direction from left to right turned a quarter in the ground plane: (dx, dz)
  // gives (-dz, dx). Here (10, 0) gives (0, 10), so +z; the other line's (0, 6) gives (-6, 0), so
  // -x.
  EXPECT_EQ(on.normal, Vector3(0, 0, 1));
  // Half the distance between the ends, from x = -5 to x = 5.
  EXPECT_EQ(on.halfWidth, 5.0f);
  EXPECT_FLOAT_EQ(on.routeDistance, 104.0f);  // 4 of the sector's 10 m past its start
  const SplitPoint& off = track.splitPoints[1];
  EXPECT_FALSE(off.onRoute);
  EXPECT_EQ(off.routeDistance, 0.0f);
  // A line without a sector still gets its midpoint, normal and the rest of its own geometry.
  EXPECT_EQ(off.position, Vector3(60, 0, 0));
  EXPECT_EQ(off.normal, Vector3(-1, 0, 0));

  // With the stray line no longer counted, the result turns true: one line without a sector was
  // enough to make it false.
  track.splitPointCount = 1;
  EXPECT_TRUE(SplitPoints::Finish(track));
  routeSectorSearch = nullptr;  // no AI data: no sector anywhere
  EXPECT_FALSE(SplitPoints::Finish(track));
}

TEST_F(TrackPoints, FinishOnASectorWithoutDepthCountsFromItsStart) {
  search.sector.distance = 50.0f;
  search.sector.length = 3.0f;
  // Both ends of the sector share a normal and keep their unset corners, so there is no depth to
  // take a fraction of. The distance must then be the sector's own 50, not a NaN from dividing by
  // zero.
  search.sector.startNormal = search.sector.endNormal = {0, 0, 1};
  track.splitPointCount = 1;
  track.splitPoints[0].right = {1, 0, 0};
  EXPECT_TRUE(SplitPoints::Finish(track));
  EXPECT_EQ(track.splitPoints[0].routeDistance, 50.0f);
}

// The start/split section of the AI data file.
class Section {
 public:
  void Int(int32_t v) {
    // The bytes are copied in the machine's own order.
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  void Floats(std::initializer_list<float> values) {
    for (float f : values) {
      // The float's bits go through Int unchanged, so both kinds of value are appended the same
      // way.
      int32_t v;
      std::memcpy(&v, &f, 4);
      Int(v);
    }
  }
  // `starts` start points with position (i, 0, 0), then `splits` split
  // lines whose position is (0, 0, i).
  Section(int32_t starts, int32_t splits, int writtenStarts = -1, int writtenSplits = -1) {
    // Two words come before the first start point, so the points begin at byte 8. Each start point
    // is 12 floats, a position and three rows, or 48 bytes; each split line is 9 floats, position,
    // left and right, or 36 bytes.
    Int(0);
    Int(starts);
    // A written count below 0 means as many as declared; if the declared count is negative too,
    // the loop writes nothing.
    for (int i = 0; i < (writtenStarts < 0 ? starts : writtenStarts); ++i)
      Floats({float(i), 0, 0, 0, 0, -1, 0, 1, 0, 1, 0, 0});
    Int(0);
    Int(0);
    Int(splits);
    for (int i = 0; i < (writtenSplits < 0 ? splits : writtenSplits); ++i)
      Floats({0, 0, float(i), -4, 0, float(i), 4, 0, float(i)});
    Int(0);
    Int(0);
  }
  std::vector<uint8_t> bytes;
};

TEST_F(TrackPoints, SectionIsReadWithBoundedCountsAndConsumedWhole) {
  // Counts one past the limits, 101 and 65, keep 100 and 64 entries, but the surplus records must
  // still be read past or the stream would stop short.
  struct Case {
    int32_t starts, splits;
    int keptStarts, keptSplits;
  } cases[] = {{3, 2, 3, 2}, {101, 65, 100, 64}, {130, 0, 100, 0}, {0, 1, 8, 1}};
  for (const Case& c : cases) {
    Section section(c.starts, c.splits);
    section.Int(0x290276);  // what follows the section stays unread
    MemoryStream stream(section.bytes.data(), section.bytes.size());
    EXPECT_TRUE(StartPoints::Read(stream, track));
    // Only the 4 bytes of the marker word are left.
    EXPECT_EQ(stream.Tell(), int64_t(section.bytes.size()) - 4) << c.starts;
    ASSERT_EQ(track.startPointCount, c.keptStarts);
    ASSERT_EQ(track.splitPointCount, c.keptSplits);
    if (c.starts > 0) {
      const StartPoint& last = track.startPoints[c.keptStarts - 1];
      EXPECT_EQ(last.position, Vector3(float(c.keptStarts - 1), 0, 0));
      EXPECT_EQ(last.orientation.Row(0), Vector3(0, 0, -1));
      EXPECT_EQ(last.orientation.Row(2), Vector3(1, 0, 0));
      // The position is kept apart from the orientation, whose last row stays without a
      // translation.
      EXPECT_EQ(last.orientation.Row(3), Vector3(0, 0, 0));
    }
    if (c.splits > 0) {
      const SplitPoint& last = track.splitPoints[c.keptSplits - 1];
      EXPECT_EQ(last.left, Vector3(-4, 0, float(c.keptSplits - 1)));
      EXPECT_EQ(last.halfWidth, 4.0f);  // placed by Finish
    }
  }
}

TEST_F(TrackPoints, ShortOrNegativeSectionsKeepWhatWasRead) {
  Section cut(5, 3, 2, 0);
  // 8 bytes of header, one whole point of 48 and 20 of the next make 76, so the data ends after
  // five of the second point's twelve floats.
  cut.bytes.resize(8 + 48 + 20);  // into the second start point
  MemoryStream stream(cut.bytes.data(), cut.bytes.size());
  EXPECT_FALSE(StartPoints::Read(stream, track));
  EXPECT_EQ(track.startPointCount, 1);  // the second point lost its end
  EXPECT_EQ(track.splitPointCount, 0);

  // Negative counts write no records. The read succeeds and treats them as 0, and the single start
  // point left from above gives way to the eight defaults.
  Section negative(-7, -1);
  MemoryStream whole(negative.bytes.data(), negative.bytes.size());
  EXPECT_TRUE(StartPoints::Read(whole, track));
  EXPECT_EQ(track.startPointCount, 8);
  EXPECT_EQ(track.splitPointCount, 0);
}

}  // namespace
}  // namespace vv
