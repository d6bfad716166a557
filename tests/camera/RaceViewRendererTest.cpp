// The race view renderer on a recording renderer: which viewport, view and
// projection each pass draws with, the passes' order over the views, the
// frame's zoom, and what the cars of the frame are shown as.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CameraManagerTestSupport.h"
#include "FatalTrap.h"
#include "camera/RaceViewRenderer.h"
#include "camera/WaterPlane.h"
#include "car/Car.h"
#include "car/CarShadow.h"
#include "core/QfsManager.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "render/CameraNode.h"
#include "render/Material.h"
#include "render/NullRenderer.h"
#include "render/RenderQueue.h"
#include "render/SurfaceRecord.h"
#include "world/Track.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;

// Records the views' set-up and the draws: "viewport x y w h", "view",
// "projection", "post", and "draw <tag>" for each surface drawn (its vertex
// count).
class ViewRecorder : public NullRenderer {
 public:
  void GetViewport(int* x, int* y, int* w, int* h) override { *x = 0, *y = 0, *w = kScreenWidth, *h = kScreenHeight; }
  void SetViewport(int x, int y, int w, int h, float) override {
    calls.push_back("viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                    std::to_string(h));
    top = y;
  }
  void SetViewFromCamera(const Matrix4& camera) override {
    NullRenderer::SetViewFromCamera(camera);
    calls.push_back("view");
    viewCameras.push_back(camera);
  }
  void SetProjection(const FrustumBounds& bounds) override {
    NullRenderer::SetProjection(bounds);
    projections.push_back(bounds);
    calls.push_back("projection");
  }
  void CommitShaderChanges(SurfaceRecord& s, uint32_t) override {
    calls.push_back("draw " + std::to_string(s.vertexCount));
    // A two-pass drawer draws an item twice in a row: once is enough here.
    const std::pair<int, int> draw{top == 0 ? 0 : 1, int(s.vertexCount)};
    if (draws.empty() || draws.back() != draw) draws.push_back(draw);
  }
  void RunPostProcess() override { calls.push_back("post"); }

  // The calls of one kind, in order.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  std::vector<std::string> calls;
  std::vector<FrustumBounds> projections;
  std::vector<Matrix4> viewCameras;
  // {view (by the viewport's top), tag} of each draw.
  std::vector<std::pair<int, int>> draws;
  int top = 0;
};

// A node in front of the cameras that puts one surface, tagged with its
// bucket's number + 100, into each listed bucket.
class BucketProbe : public SceneNode {
 public:
  static constexpr int kBuckets[] = {3, 0, 2, 1, 17, 4, 18, 5, 19, 6, 7, 8, 9};

  BucketProbe() {
    material.name = "probe";
    for (int b : kBuckets) {
      SurfaceRecord& s = surfaces[b];
      s.material = &material;
      s.vertexCount = uint32_t(b + 100);
      s.primitiveCount = 1;
    }
    centre = {0, 0, 10};
    radius = 1;
    world.SetTranslation(centre);
  }
  void Submit(const CameraNode&, uint32_t, RenderQueue& queue) override {
    for (int b : kBuckets) queue.Append(b, {&surfaces[b], nullptr, 10.0f, 0});
  }

  Material material;
  SurfaceRecord surfaces[kBucketCount];
};

// The demo database (for the blasts' settings) and a camera manager the
// tests may acquire.
class RaceViews : public ManagerScene {
 protected:
  // Cameras at the origin looking along +z.
  RaceViews() {
    for (CameraNode& c : cameras) {
      c.fov = 1.2f;
      c.nearZ = 0.5f;
      c.farZ = 500.0f;
    }
  }

  // View 0's camera of a manager following the participant with its chase
  // camera, after two steps.
  std::pair<CameraManager*, CameraNode*> ChaseView(FakeParticipant& participant) {
    LoadCar(participant, {ChaseCamera()});
    CameraManager& manager = Acquire(1);
    manager.views[0]->SetCar(&participant);
    manager.SelectCamera(0, 0);
    Run(2);
    return {&manager, manager.ViewCamera(0)};
  }

  // Listed car shadows on the ground 10 m ahead of the cameras (drawn with
  // 301 vertices) and 10 m behind them (302), in bucket 4.
  static void PlaceShadows(CarShadow& ahead, CarShadow& behind) {
    const std::pair<CarShadow*, float> placed[] = {{&ahead, 10.0f}, {&behind, -10.0f}};
    for (const auto& [shadow, z] : placed) {
      SurfaceRecord& mesh = shadow->projectedMesh;
      mesh.material = &shadow->groundMaterial;
      mesh.vertexCount = z > 0 ? 301 : 302;
      mesh.primitiveCount = 1;
      mesh.flags = 4;
      shadow->boundsMin = {-1, -1, z - 1};
      shadow->boundsMax = {1, 1, z + 1};
      CarShadowList::Shadows().Push(shadow);
    }
  }

  ViewRecorder recorder;
  CameraNode cameras[2];
  CameraNode* list[2] = {&cameras[0], &cameras[1]};
};

TEST_F(RaceViews, OneViewIsSetOnceAFrameThenTheFullScreen) {
  RaceViewRenderer views(recorder);
  recorder.BeginScene(2.5f);
  views.Render(list, nullptr);
  const std::vector<std::string> expected = {"viewport 0 0 640 480", "view", "projection", "post",
                                             "viewport 0 0 640 480"};
  EXPECT_EQ(recorder.calls, expected);
  // The projection of a 4:3 screen, from the camera's field of view.
  const FrustumBounds& b = recorder.projections[0];
  const float t = 0.5f * std::tan(0.6f);
  EXPECT_FLOAT_EQ(b.right, t);
  EXPECT_FLOAT_EQ(b.top, t * 0.75f);
  EXPECT_EQ(b.orthographic, 0);
  EXPECT_FLOAT_EQ(cameras[0].lodScale, std::atan(0.6f) * 1.2820513f);
}

// Detail follows a thing's size on its view: the field of view spans the
// view's width, so a quarter view chooses its levels as if things were twice
// as far, and the two full-width halves as the whole screen does. Quarter
// views (three or four) are also drawn into a smaller reduced picture.
TEST_F(RaceViews, QuarterViewsChooseDetailAsIfTwiceAsFarAndDrawSmaller) {
  const struct {
    int views;
    float narrowing, share;
  } cases[] = {{1, 1.0f, 1.0f},
               {2, 1.0f, 1.0f},
               {3, 2.0f, RaceViewRenderer::kQuarterSideShare},
               {4, 2.0f, RaceViewRenderer::kQuarterSideShare}};
  static_assert(RaceViewRenderer::kQuarterSideShare > 0.0f && RaceViewRenderer::kQuarterSideShare < 1.0f);
  for (const auto& c : cases) {
    CameraNode four[4];
    CameraNode* all[4] = {&four[0], &four[1], &four[2], &four[3]};
    for (CameraNode& camera : four) camera.fov = 1.2f;
    LocalRaceSession session;
    session.SetViewLayout(c.views, kScreenWidth, kScreenHeight);
    RaceViewRenderer views(recorder);
    views.SetViewCount(c.views);
    recorder.BeginScene(2.5f);
    views.Render(all, nullptr);
    for (int i = 0; i < c.views; ++i)
      EXPECT_FLOAT_EQ(four[i].lodScale, std::atan(0.6f) * 1.2820513f * c.narrowing) << c.views << " views, view " << i;
    EXPECT_FLOAT_EQ(views.ReducedSideShare(), c.share) << c.views << " views";
  }
}

// A car's shadow that reaches into no view is neither drawn into its target
// nor put on the ground; one in sight is.
TEST_F(RaceViews, OnlyTheShadowsAViewCanSeeAreDrawn) {
  CarShadow ahead, behind;
  PlaceShadows(ahead, behind);
  RaceViewRenderer views(recorder);
  recorder.BeginScene(2.5f);
  views.Render(list, nullptr);
  const std::vector<std::string> draws = recorder.Only("draw");
  EXPECT_EQ(std::count(draws.begin(), draws.end(), "draw 301"), 1);
  EXPECT_EQ(std::count(draws.begin(), draws.end(), "draw 302"), 0);
}

// A split screen's view puts on its ground only the shadows in its own
// sight, not every shadow some view sees: two views looking opposite ways
// each draw the shadow ahead of them once.
TEST_F(RaceViews, EachViewDrawsOnlyTheShadowsItSees) {
  CarShadow ahead, behind;
  PlaceShadows(ahead, behind);
  // View 1 turned round: it looks along -z.
  cameras[1].world.m[0][0] = -1;
  cameras[1].world.m[2][2] = -1;
  LocalRaceSession session;
  session.SetViewLayout(2, kScreenWidth, kScreenHeight);
  RaceViewRenderer views(recorder);
  views.SetViewCount(2);
  recorder.BeginScene(2.5f);
  views.Render(list, nullptr);
  const std::vector<std::pair<int, int>> expected = {{0, 301}, {1, 302}};
  EXPECT_EQ(recorder.draws, expected);
}

// Two views: every pass draws view 0's items of a kind, then view 1's, in
// the passes' order; each half-height view has twice the screen's aspect.
TEST_F(RaceViews, TwoViewsArePassMajorWithTwiceTheAspect) {
  LocalRaceSession session;
  session.SetViewLayout(2, kScreenWidth, kScreenHeight);
  Track track;
  BucketProbe probe;
  track.scene.Insert(probe, 0.0f);
  RaceViewRenderer views(recorder);
  views.SetViewCount(2);
  views.SetTrackLighting(track);
  views.Render(list, nullptr);

  std::vector<std::pair<int, int>> expected;
  for (int b : {3, 0, 2, 1, 17, 4, 18, 5, 19, 6, 7, 8, 9})
    for (int view : {0, 1}) expected.push_back({view, b + 100});
  EXPECT_EQ(recorder.draws, expected);
  EXPECT_EQ(recorder.Only("viewport").front(), "viewport 0 0 640 240");
  EXPECT_EQ(recorder.Only("viewport").back(), "viewport 0 0 640 480");
  for (const CameraNode& c : cameras) {
    EXPECT_FLOAT_EQ(c.aspect, 8.0f / 3.0f);
    EXPECT_FLOAT_EQ(c.bounds.right / c.bounds.top, 8.0f / 3.0f);
  }
  track.scene.grid.Remove(*probe.gridEntry);
}

// The menu backdrop's single view: one full-screen view from the first
// camera, the world's buckets without the far batches, sprites and
// bucket 18, and no post-processing.
TEST_F(RaceViews, TheSimpleSceneDrawsOneViewOfTheWorldAlone) {
  LocalRaceSession session;
  session.SetViewLayout(2, kScreenWidth, kScreenHeight);
  Track track;
  BucketProbe probe;
  track.scene.Insert(probe, 0.0f);
  RaceViewRenderer views(recorder);
  views.SetViewCount(2);
  views.SetTrackLighting(track);
  views.RenderSimple(list);
  std::vector<std::pair<int, int>> expected;
  for (int b : {3, 0, 2, 1, 17, 4, 5, 19, 6, 7, 8, 9}) expected.push_back({0, b + 100});
  EXPECT_EQ(recorder.draws, expected);
  EXPECT_EQ(recorder.Only("viewport"), std::vector<std::string>(2, "viewport 0 0 640 480"));
  EXPECT_TRUE(recorder.Only("post").empty());
  EXPECT_FLOAT_EQ(cameras[0].aspect, 8.0f / 3.0f);
  track.scene.grid.Remove(*probe.gridEntry);
}

// A zoom of 1.3 widens the field of view by 1.3 and the aspect by 1.15
// for the frame only; a camera without speed zoom is drawn unzoomed.
TEST_F(RaceViews, ZoomWidensTheFrameOnlyAndNotForCamerasWithoutSpeedZoom) {
  const float zoom[1] = {1.3f};
  RaceViewRenderer views(recorder);
  views.Render(list, zoom);
  const FrustumBounds& b = recorder.projections.at(0);
  EXPECT_FLOAT_EQ(b.right, 0.5f * std::tan(0.6f * 1.3f));
  EXPECT_FLOAT_EQ(b.right / b.top, 4.0f / 3.0f * 1.15f);
  EXPECT_FLOAT_EQ(cameras[0].fov, 1.2f);
  EXPECT_FLOAT_EQ(cameras[0].aspect, 4.0f / 3.0f);
}

// A view is drawn from where its camera was placed: the chase camera
// behind and above the car, not the origin the node starts at.
TEST_F(RaceViews, AViewIsDrawnFromItsCamerasPlacement) {
  FakeParticipant participant;
  CameraNode* camera = ChaseView(participant).second;
  const Vector3 placed = camera->local.Translation();
  ASSERT_GT(placed.Length(), 1.0f);
  ViewRecorder recorder;
  RaceViewRenderer views(recorder);
  views.Render(&camera, nullptr);
  ASSERT_FALSE(recorder.viewCameras.empty());
  for (const Matrix4& m : recorder.viewCameras) {
    EXPECT_EQ(m.Translation(), placed);
    EXPECT_EQ(m.Row(2), camera->local.Row(2));
  }
}

TEST_F(RaceViews, ACameraWithoutSpeedZoomIsDrawnUnzoomed) {
  FakeParticipant participant;
  auto [manager, camera] = ChaseView(participant);
  Camera* shown = manager->views[0]->activeDirector->GetCamera();
  ASSERT_NE(shown, nullptr);
  camera->fov = 1.0f;
  const float zoom[1] = {1.3f};
  for (bool speedEffect : {true, false}) {
    shown->speedEffect = speedEffect;
    ViewRecorder recorder;
    RaceViewRenderer views(recorder);
    views.Render(&camera, zoom);
    EXPECT_FLOAT_EQ(recorder.projections.at(0).right, camera->nearZ * std::tan(speedEffect ? 0.65f : 0.5f))
        << speedEffect;
    EXPECT_FLOAT_EQ(camera->fov, 1.0f);
  }
}

// The frame's cars: every participant's, or in single focus the focused
// one's alone (none without a focus). The car a view follows is shown as
// its camera asks; looking back from a camera without speed zoom hides it.
TEST_F(RaceViews, TheFramesCarsAreShownAsTheirViewsAsk) {
  // The follower's cameras from the test's folder, the cars from the demo
  // archive.
  FakeParticipant follower;
  LoadCar(follower, {ChaseCamera()});
  MountArchive(VELVANE_DEMO_ARCHIVE);
  {
    // The session goes before its participants.
    Player first(1), second(2);
    LocalRaceSession session;
    for (Player* p : {&first, &second}) {
      p->car = new Car(*p, Player::Services(), Car::kLocalHuman, nullptr);
      session.AddParticipant(*p);
    }
    CameraManager& manager = Acquire(1);
    manager.views[0]->SetCar(&follower);
    manager.SelectCamera(0, 0);
    Run(2);
    ASSERT_NE(manager.views[0]->activeDirector->GetCamera(), nullptr);
    // The view's participant stands for the first player's car.
    struct Follows : FakeParticipant {
      Car* followed = nullptr;
      bool back = false;
      Car* GetCar() const override { return followed; }
      bool IsLookingBack() const override { return back; }
    } viewed;
    viewed.followed = first.car;
    manager.views[0]->activeDirector->participant = &viewed;
    Camera& shown = *manager.views[0]->activeDirector->GetCamera();
    shown.lodLevel = 0;

    struct Case {
      bool singleFocus;
      int32_t focus;
      bool lookingBack, speedEffect;
      int first, second;  // the cars' modes afterwards (-7: untouched)
    } cases[] = {
        {true, 0, false, true, -7, -7},   // single focus, nobody focused: no car
        {true, 2, false, true, -7, 1},    // the focused participant's car alone
        {false, 0, false, true, 0, 1},    // the followed car from its camera's level
        {false, 0, true, true, 0, 1},     // looking back with speed zoom: still its level
        {false, 0, true, false, 2, 1},    // looking back without: hidden
    };
    for (const Case& c : cases) {
      session.singleFocus = c.singleFocus;
      session.focusPlayer = c.focus;
      viewed.back = c.lookingBack;
      shown.speedEffect = c.speedEffect;
      first.car->visibilityMode = second.car->visibilityMode = -7;
      ViewRecorder recorder;
      RaceViewRenderer views(recorder);
      CameraNode camera;
      CameraNode* cameras[1] = {&camera};
      views.Render(cameras, nullptr);
      EXPECT_EQ(first.car->visibilityMode, c.first) << c.singleFocus << c.focus << c.lookingBack << c.speedEffect;
      EXPECT_EQ(second.car->visibilityMode, c.second) << c.singleFocus << c.focus << c.lookingBack << c.speedEffect;
      // The manager answers the same without drawing (the race's sounds
      // ask it).
      if (!c.singleFocus) {
        EXPECT_EQ(manager.CarViewMode(0, *first.car), c.first) << c.lookingBack << c.speedEffect;
        EXPECT_EQ(manager.CarViewMode(0, *second.car), 1);
        EXPECT_EQ(manager.CarViewMode(1, *first.car), 1);  // no such view
      }
    }
    manager.views[0]->activeDirector->participant = &follower;
    Release();
  }
  MountArchive(nullptr);
}

// Every participant's car wears its participant's look when a view is
// drawn: a ghost's car see-through, the others as loaded, and a car whose
// participant stops being a ghost gets its own look back.
TEST_F(RaceViews, EachCarWearsItsParticipantsGhostLookWhenDrawn) {
  SetCurrentRenderer(&recorder);
  {
    Player normal(1), ghost(2);
    LocalRaceSession session;
    for (Player* p : {&normal, &ghost}) {
      p->car = new Car(*p, Player::Services(), Car::kLocalHuman, nullptr);
      Material& paint = *p->car->materials.emplace_back(std::make_unique<Material>());
      paint.kind = Car::kPaintKind;
      paint.blendMode = 0;
      paint.flags = kMaterialAlphaTest;
      p->car->savedLooks.push_back({paint.shader, paint.blendMode, paint.flags});
      session.AddParticipant(*p);
    }
    auto draw = [&] {
      RaceViewRenderer views(recorder);
      CameraNode* one[1] = {&cameras[0]};
      views.Render(one, nullptr);
    };
    ghost.ghost = true;
    draw();
    const Material& normalPaint = *normal.car->materials[0];
    const Material& ghostPaint = *ghost.car->materials[0];
    EXPECT_EQ(ghostPaint.blendMode, 2u);
    EXPECT_EQ(ghostPaint.flags, kMaterialAlphaTest | kMaterialNoDepthWrite);
    // Drawn again and again, the normal car keeps its own look.
    draw();
    EXPECT_EQ(normalPaint.blendMode, 0u);
    EXPECT_EQ(normalPaint.flags, kMaterialAlphaTest);
    ghost.ghost = false;
    draw();
    EXPECT_EQ(ghostPaint.blendMode, 0u);
    EXPECT_EQ(ghostPaint.flags, kMaterialAlphaTest);
  }
  SetCurrentRenderer(nullptr);
}

// A track without water gets no water plane and draws none; the plane's
// buffers failing on a track with water ends the program at once.
TEST_F(RaceViews, WaterOnlyWithTheTracksWaterPlaneAndItsBuffersOrFatal) {
  Track track;
  Material water;
  track.waterMaterial = &water;
  RaceViewRenderer views(recorder);
  views.SetTrackLighting(track);
  EXPECT_EQ(views.Water(), nullptr);
  views.Render(list, nullptr);
  EXPECT_TRUE(recorder.draws.empty());
  track.hasWaterPlane = true;
  EXPECT_FATAL(views.SetTrackLighting(track), "Failed to lock water plane vertex buffer.");
}

}  // namespace
}  // namespace vv::test
