/*
 * Exercises the reading of camera files and templates into Camera objects, and the builder's
 * conversion of keys between component types. The CameraFiles tests write text into a temporary
 * folder, make it the current folder, and load it through a CameraSet that fills a caller's camera
 * list. The Conversions tests need no files: they build one three-key camera in code and change
 * its types in place. The templates file has to exist before a CameraSet is constructed, even when
 * no template is used. Reference frames have to be set before a key passes between offset and
 * world form.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CameraTestSupport.h"
#include "CarTestSupport.h"
#include "FatalTrap.h"
#include "TempDir.h"
#include "camera/CameraSet.h"
#include "core/PropertyDb.h"

namespace vv::test {
namespace {

// The second entry has a name but no Camera table, which is enough for it to be counted and named.
constexpr const char* kTemplates = R"(Templates = {
  { Name = "Chase", Camera = { AnimationType = 1, PositionType = 2, TargetType = 2, ZoomType = 1 } },
  { Name = "Bumper" },
})";

// The camera files' folder as the current folder, with the templates file.
class CameraFiles : public CameraScene {
 protected:
  // The sets open their files by bare relative names, so the current folder has to be the
  // temporary one. The old folder is saved before the move, because TearDown needs it to go back.
  void SetUp() override {
    CameraScene::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    dir.Write(kCameraTemplatesFile, kTemplates);
  }
  // Undoes SetUp in reverse order. The process leaves the temporary folder here, while dir still
  // exists, since the fixture's members are destroyed only after TearDown.
  void TearDown() override {
    std::filesystem::current_path(previous_);
    CameraScene::TearDown();
  }
  // Each call overwrites the same cameras.qed. The set fills the local list it was given, and that
  // list is what the caller gets, so the cameras outlive the set that read them.
  CameraSet::Cameras Load(const std::string& text) {
    dir.Write("cameras.qed", text);
    CameraSet::Cameras cameras;
    CameraSet set("cameras.qed", cameras);
    set.Load();
    return cameras;
  }

  TempDir dir;

 private:
  std::filesystem::path previous_;
};

// The table gives only the four types. TargetType -1 yields no target component at all, and the
// omitted TrackerType yields a tracker of type 1, the pairing that such a camera needs to run.
TEST_F(CameraFiles, AnAttachedCameraTakesItsDefaults) {
  CameraSet::Cameras cameras =
      Load("Cameras = { { AnimationType = 1, PositionType = 3, TargetType = -1, ZoomType = 1 } }");
  ASSERT_EQ(cameras.size(), 1u);
  const Camera& c = *cameras[0];
  EXPECT_EQ(c.lodLevel, 2);
  EXPECT_EQ(c.nearClip, 0.5f);
  EXPECT_EQ(c.farClip, 1000.0f);
  EXPECT_EQ(c.minDisplayTime, 4.0f);
  EXPECT_EQ(c.maxDisplayTime, 9.0f);
  ASSERT_TRUE(c.tracker);
  EXPECT_EQ(c.tracker->GetType(), 1);
  EXPECT_FALSE(c.target);
  EXPECT_EQ(c.position->GetKeyCount(), 0);
  EXPECT_EQ(c.zoom->GetKeyCount(), 0);
  EXPECT_TRUE(c.complete);
}

// Each clip distance, display time and LodLevel here differs from the default, so a setting that
// was skipped would show: NearClipping is 0.25 against 0.5, for example, and LodLevel 3 against 2.
TEST_F(CameraFiles, AFullCameraReadsEveryKeyAndSetting) {
  LoadDemoDatabase();
  CameraSet::Cameras cameras = Load(R"(Cameras = {
    { AnimationType = 3, PositionType = 2, TargetType = 2, ZoomType = 2, TrackerType = 2,
      NearClipping = 0.25, FarClipping = 800, MinDisplayTime = 2, MaxDisplayTime = 5, LodLevel = 3,
      AnimationFrames = { { Time = 1 }, { Time = 2 } },
      PositionFrames = { { Offset = {0, 2, -5} }, { Offset = {0, 3, -6} } },
      TargetFrames = { { Offset = {0, 1, 0} }, { Offset = {0, 1, 1} } },
      ZoomFrames = { { FOV = 60, VirtualDistance = 5 }, { FOV = 70 } },
      TrackerData = { Stiffness = {0.5, 0.6, 0.7}, MinGround = 2 },
      Area = { {0, 0}, {10, 0}, {10, 10} } },
  })");
  // Freed before the first ASSERT, which returns from the test on failure and would otherwise
  // leave the database loaded.
  FreePropertyDb();
  ASSERT_EQ(cameras.size(), 1u);
  const Camera& c = *cameras[0];
  EXPECT_EQ(c.nearClip, 0.25f);
  EXPECT_EQ(c.farClip, 800.0f);
  EXPECT_EQ(c.minDisplayTime, 2.0f);
  EXPECT_EQ(c.maxDisplayTime, 5.0f);
  EXPECT_EQ(c.lodLevel, 3);
  EXPECT_EQ(c.animation->GetKeyCount(), 2);
  EXPECT_EQ(c.target->GetKeyCount(), 2);
  EXPECT_EQ(c.tracker->GetType(), 2);
  EXPECT_TRUE(c.area);
  CameraBuilder reader;
  reader.SetCurrentCamera(cameras[0].get());
  // Stiffness supplies the first three numbers and MinGround the 2; the closing 0.3 is not in the
  // table.
  EXPECT_EQ(reader.GetCarTrackerParams(), (CarTrackerParams{0.5f, 0.6f, 0.7f, 2.0f, 0.3f}));
}

TEST_F(CameraFiles, AMissingOrEmptyFileGivesNoCameras) {
  CameraSet::Cameras cameras;
  // A camera already in the list shows that loading replaces the contents: even a file that cannot
  // be found leaves the list empty, not unchanged.
  cameras.emplace_back(new Camera);
  CameraSet missing("nowhere.qed", cameras);
  missing.Load();
  EXPECT_TRUE(cameras.empty());
  EXPECT_TRUE(Load("Cameras = {}").empty());
  EXPECT_TRUE(Load("x = 1").empty());
}

// Load is not called and nowhere.qed does not exist, so the names can come only from the
// constructor reading the templates file.
TEST_F(CameraFiles, TheTemplatesAreNamedInFileOrder) {
  CameraSet::Cameras cameras;
  CameraSet set("nowhere.qed", cameras);
  ASSERT_EQ(set.GetTemplateCount(), 2);
  EXPECT_EQ(set.GetTemplateName(0), "Chase");
  EXPECT_EQ(set.GetTemplateName(1), "Bumper");
}

// The failure comes from constructing the set, before any camera file is asked for.
TEST_F(CameraFiles, AMissingTemplatesFileIsFatal) {
  std::filesystem::remove(dir / kCameraTemplatesFile);
  CameraSet::Cameras cameras;
  EXPECT_FATAL(CameraSet("nowhere.qed", cameras), (std::string("Cannot open file: ") + kCameraTemplatesFile).c_str());
}

// Every table here cannot give a running camera: the load ends naming the
// file and the camera, and the cameras read before it are whole.
TEST_F(CameraFiles, ACameraThatCannotRunIsFatalNamingFileAndIndex) {
  // A valid camera goes first so that the faulty one has index 1. This proves that the message
  // counts from 0 and that an earlier camera survives the failure.
  const std::string good = "{ AnimationType = 1, PositionType = 3, TargetType = -1, ZoomType = 1 }, ";
  struct Case {
    const char* table;
    const char* message;
  };
  // A type left out of the table is reported as 0. In the TargetFrames case the single
  // PositionFrames entry makes one key, so the absent target list is counted as 0 entries for 1
  // key.
  const Case cases[] = {
      {"{ AnimationType = 4, PositionType = 3, TargetType = -1, ZoomType = 1 }", "AnimationType 4 is not a valid type"},
      {"{ AnimationType = 1, TargetType = -1, ZoomType = 1 }", "PositionType 0 is not a valid type"},
      {"{ AnimationType = 1, PositionType = 3, TargetType = -1 }", "ZoomType 0 is not a valid type"},
      {"{ AnimationType = 1, PositionType = 3, TargetType = 3, ZoomType = 1 }", "TargetType 3 is not a valid type"},
      {"{ AnimationType = 1, PositionType = 3, TargetType = -1, ZoomType = 1, TrackerType = 5 }",
       "TrackerType 5 is not a valid type"},
      {"{ AnimationType = 1, PositionType = 2, TargetType = -1, ZoomType = 1 }",
       "TargetType -1 needs PositionType 3 or 4 and TrackerType 1"},
      {"{ AnimationType = 1, PositionType = 3, TargetType = -1, ZoomType = 1, TrackerType = 2 }",
       "TargetType -1 needs PositionType 3 or 4 and TrackerType 1"},
      {"{ AnimationType = 1, PositionType = 2, TargetType = 2, ZoomType = 1, PositionFrames = { { Offset = {0, 1, 2} } } }",
       "TargetFrames has 0 entries for 1 keys"},
      {"{ AnimationType = 1, PositionType = 2, TargetType = 1, ZoomType = 1, PositionFrames = { { Offset = {0, 1, 2} } },"
       " TargetFrames = { { Position = {0, 0, 0} } }, ZoomFrames = { { FOV = 50 } }, TrackerType = 2, TrackerData = {} }",
       "TrackerData has no Stiffness vector"},
      {"7", "the entry is not a table"},
  };
  for (const Case& c : cases) {
    dir.Write("cameras.qed", "Cameras = { " + good + c.table + " }");
    CameraSet::Cameras cameras;
    CameraSet set("cameras.qed", cameras);
    EXPECT_FATAL(set.Load(), (std::string("cameras.qed: camera 1: ") + c.message).c_str());
    // The refused camera still takes a place in the list, so the size is 2 and not 1.
    ASSERT_EQ(cameras.size(), 2u) << c.table;
    EXPECT_TRUE(cameras[0]->complete && cameras[0]->CanRun());
    // The refused camera is the untouched default, not half of the table.
    EXPECT_FALSE(cameras[1]->complete);
    EXPECT_FALSE(cameras[1]->position || cameras[1]->zoom || cameras[1]->tracker);
  }
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// Gives each test the same finished camera, whose keys are known numbers that converted values can
// be compared with.
class Conversions : public CameraScene {
 protected:
  // Three orbit keys with a type 2 target and a type 1 zoom.
  std::unique_ptr<Camera> Orbit() {
    // The builder works on its current camera, and NewCamera makes the new one current, so the
    // calls below all change this camera.
    std::unique_ptr<Camera> camera = NewCamera();
    builder.SetAnimationType(3, 1);
    builder.SetPositionType(3, 2);
    builder.SetTargetType(3, 2);
    builder.SetZoomType(3, 1);
    for (int32_t i = 0; i < 3; ++i) {
      builder.SetPositionKey2(i, keys[size_t(i)]);
      // Target and zoom keys vary with the index, so a key stored or read at the wrong place gives
      // a different number: key 1 has target (0, 1, 1) and a zoom of 51.
      builder.SetTargetKey2(i, {0, 1, float(i)});
      builder.SetZoomKey1(i, 50.0f + float(i));
    }
    builder.FinishCamera();
    return camera;
  }
  const std::vector<Vector3> keys = {{0, 2, -5}, {3, 2.5f, -1}, {-2, 4, 6}};
};

// The two frames differ in both rotation and translation, so using the wrong one, or only part of
// one, would miss the expected positions.
TEST_F(Conversions, PositionsAndTargetsRoundTripThroughWorldKeysUnderTheReferenceFrames) {
  std::unique_ptr<Camera> camera = Orbit();
  Matrix4 a, b;
  Matrix4::RotationY(a, 0.8f);
  a.SetTranslation({10, 1, -4});
  Matrix4::RotationY(b, -1.3f);
  b.SetTranslation({-3, 0, 7});
  builder.SetReferenceFrames(&a, &b);

  ASSERT_TRUE(builder.ConvertPositionType(1));
  EXPECT_EQ(camera->position->GetType(), 1);
  for (int32_t i = 0; i < 3; ++i) {
    const Vector3 world = builder.GetPositionKeyAs(1, i);
    // Type 2 keys are offsets in the first frame, so their world form is that frame applied to the
    // offset.
    const Vector3 expected = a.TransformPoint(keys[size_t(i)]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(world[k], expected[k], 1e-4f);
  }
  ASSERT_TRUE(builder.ConvertPositionType(2));
  for (int32_t i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(builder.GetPositionKeyAs(4, i)[k], keys[size_t(i)][k], 1e-4f);

  // Only the round trip is checked for targets; the world values in between are not compared.
  ASSERT_TRUE(builder.ConvertTargetType(1));
  ASSERT_TRUE(builder.ConvertTargetType(2));
  for (int32_t i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(builder.GetTargetKeyAs(2, i)[k], Vector3(0, 1, float(i))[k], 1e-4f);

  ASSERT_TRUE(builder.ConvertZoomType(2));
  // The field of view carries over from key 1, 50 + 1 = 51, while the virtual distance, which a
  // type 1 zoom has no value for, comes out as 10.
  EXPECT_EQ(builder.GetZoomKeyAs2(1).fov, 51.0f);
  EXPECT_EQ(builder.GetZoomKeyAs2(1).virtualDistance, 10.0f);
  EXPECT_EQ(builder.GetAnimationValue(0), 1.0f);  // a fixed animation
  // With a fixed animation the key read back is the second frame's position, here (-3, 0, 7).
  EXPECT_EQ(builder.GetAnimationKey(0), b.Translation());
  ASSERT_TRUE(builder.SetAnimationType(3, 2));
  ASSERT_TRUE(builder.SetAnimationKey(2, {4, 1.5f, 9}));
  EXPECT_EQ(builder.GetAnimationKey(2), Vector3(4, 1.5f, 9));
  ASSERT_TRUE(builder.SetAnimationType(3, 3));
  ASSERT_TRUE(builder.SetAnimationValue(1, 2.5f));
  EXPECT_EQ(builder.GetAnimationValue(1), 2.5f);
  builder.FinishCamera();
  const CameraParams p = builder.GetCameraParams();
  EXPECT_EQ(p.positionType, 2);
  EXPECT_EQ(p.targetType, 2);
  EXPECT_EQ(p.zoomType, 2);
  EXPECT_TRUE(camera->complete);
}

// -1 is accepted as a TargetType in a camera file, yet converting to it is refused. Comparing
// addresses shows that the components were not swapped for new ones.
TEST_F(Conversions, ATypeOutsideTheKindIsRefusedAndTheComponentKept) {
  std::unique_ptr<Camera> camera = Orbit();
  const PositionComponent* position = camera->position.get();
  const TargetComponent* target = camera->target.get();
  const ZoomComponent* zoom = camera->zoom.get();
  for (int type : {0, 5, -1}) {
    EXPECT_FALSE(builder.ConvertPositionType(type));
    EXPECT_FALSE(builder.ConvertTargetType(type));
    EXPECT_FALSE(builder.ConvertZoomType(type));
  }
  EXPECT_EQ(camera->position.get(), position);
  EXPECT_EQ(camera->target.get(), target);
  EXPECT_EQ(camera->zoom.get(), zoom);
  EXPECT_TRUE(camera->CanRun());
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

TEST_F(CameraFiles, ATemplateIsAddedReadAndConverted) {
  // Replaces the templates that SetUp wrote, and does so before the set below is constructed.
  dir.Write(kCameraTemplatesFile, R"(Templates = {
    { Name = "Orbit", Camera = { AnimationType = 1, PositionType = 2, TargetType = 2, ZoomType = 1,
        PositionFrames = { { Offset = {0, 2, -5} } }, TargetFrames = { { Offset = {0, 1, 0} } },
        ZoomFrames = { { FOV = 60 } } },
      ConvertTo = { PositionType = 1, TargetType = 1 } },
    { Name = "Broken", Camera = { AnimationType = 1, PositionType = 9, TargetType = 2, ZoomType = 1 } },
  })");
  CameraSet::Cameras cameras;
  CameraSet set("nowhere.qed", cameras);
  Matrix4 a;
  a.SetTranslation({10, 0, 0});
  // ConvertTo turns the offsets into world keys while the template is being added, so the frames
  // must be in place first. The offset (0, 2, -5) moves to (10, 2, -5), and the target (0, 1, 0)
  // to (10, 1, 0).
  set.SetReferenceFrames(&a, &a);
  EXPECT_EQ(set.AddCameraFromTemplate(0), 0);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(set.GetCurrentCamera(), cameras[0].get());
  EXPECT_EQ(cameras[0]->position->GetType(), 1);
  EXPECT_EQ(cameras[0]->target->GetType(), 1);
  EXPECT_NEAR(set.GetPositionKeyAs(1, 0).x, 10.0f, 1e-4f);
  EXPECT_NEAR(set.GetTargetKeyAs(1, 0).y, 1.0f, 1e-4f);
  EXPECT_TRUE(cameras[0]->complete);
  // The broken template did not stop the set from being constructed or template 0 from being
  // added; it is fatal only when it is itself added.
  EXPECT_FATAL(set.AddCameraFromTemplate(1),
               (std::string(kCameraTemplatesFile) + ": template 1: PositionType 9 is not a valid type").c_str());
}

TEST_F(Conversions, APositionKeyOfAnotherTypeIsConvertedIntoThePositionsOwn) {
  std::unique_ptr<Camera> camera = Orbit();
  Matrix4 a;
  Matrix4::RotationY(a, 0.5f);
  a.SetTranslation({4, 0, 1});
  // Only position keys are converted here, so the second frame can be null.
  builder.SetReferenceFrames(&a, nullptr);
  const Vector3 world{7, 3, -2};
  // The world point is stored as an offset in the first frame, and reading it back as type 1
  // returns the same point. The position itself stays type 2.
  ASSERT_TRUE(builder.SetPositionKey1(1, world));
  const Vector3 expected = builder.GetPositionKeyAs(1, 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(expected[k], world[k], 1e-4f);
  EXPECT_EQ(camera->position->GetType(), 2);
  EXPECT_EQ(builder.GetCurrentCamera(), camera.get());
  EXPECT_FALSE(builder.SetPositionKey1(3, world));  // not one of its keys
}

}  // namespace
}  // namespace vv::test
