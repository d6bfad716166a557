// Track::LoadSettings on a database and data files made by each test.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "FatalTrap.h"
#include "PropertyDbTestUtil.h"
#include "TempDir.h"
#include "WorldTestSupport.h"
#include "core/PropertyDb.h"
#include "render/DeviceTexture.h"
#include "render/NullRenderer.h"
#include "render/TextureCache.h"
#include "world/EnvironmentMaps.h"
#include "world/LightSprite.h"
#include "world/Track.h"

namespace vv {
namespace {

// Stage "L.S", variant "V", one weather. Pieces of the tables can be swapped
// by the tests.
struct DbParts {
  std::string stage = "MaxVisibility = float(500), MaxVisibilityDynamic = float(200), WaterPlane = bool(true)";
  std::string variant = "";
  std::string weather = "HorizonTexture = string(\"ring\"), FlareFile = string(\"sun.qed\"), "
                        "Reflection = string(\"cube\"), SkyDomeFile = string(\"dome\"), DefaultEAX = int(7)";
  std::string settings =
      "SunColor = vector4(0.9, 0.8, 0.7, 0.5), AmbientColor = vector4(0.1, 0.2, 0.3, 0.4), "
      "SpecularColor = vector4(1, 1, 1, 0.5), SkidmarkColor = vector4(0.2, 0.2, 0.2, 0.3), "
      "SunPosition = vector3(100, 200, 50), SunIntensity = float(3), SpecularIntensity = float(0.5), "
      "BloomScale = float(1.5), ColorBloom = bool(false), LuminanceFilterAdd = string(\"warm\", 32), "
      "FlareFile = string(\"other.qed\"), HorizonRadius = float(900), HorizonHeight = float(90)";
  std::string atmosphere = "AtmosphereFile = string(\"clouds\")";  // "-": no Atmosphere table

  std::string Source() const {
    return "Data = { Physics = { TireDynamics = { Asphalt = { A = int(1) }, Grass = { A = int(1) }, "
           "Concrete = { A = int(1) } } },\n"
           "Track = { L = { S = { " +
           stage + ", V = { " + variant + (variant.empty() ? "" : ", ") +
           "Weather = tableref{\"Data.Track.L.S.V.W0\"}, W0 = { " + weather + ", Settings = { " + settings +
           (atmosphere == "-" ? "" : ", Atmosphere = { " + atmosphere + " }") + " } } } } } } }\n";
  }
};

const char kSurfaces[] =
    "Surfaces = {\n"
    "  { Dynamics = \"asphalt\", Friction = 1.5, BodyFriction = 0.5, Stiffness = 2, CollisionSound = 3,\n"
    "    SurfaceSound = 4, Reset = 2, Roughness = 0.25, Damage = 1.25, RoadEffect1 = {4, 1}, RoadEffect2 = {true, 2},\n"
    "    BodyEffect1 = {3}, SkidMarks = 2, Sparks = true, BodyCollision = true, RayCollision = true },\n"
    "  { Dynamics = \"CONCRETE\", RayCollision = 1, CameraCollision = 0.5, Sparks = 0 },\n"
    "}\n";

class TrackSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    dir_.Write("surfaces.qed", kSurfaces);
    // The sky and flare files the tables name.
    for (const char* atmosphere : {"clouds", "a", "Default"})
      dir_.Write(std::string("data/global/atmosphere/") + atmosphere + ".ini", "SkyGradient = { {0.2, 0.4, 0.8} }\n");
    for (const char* flare : {"sun.qed", "other.qed"})
      dir_.Write(std::string("data/global/flares/") + flare,
                 "GlowMap = \"glow.tga\"\nFlareMap = \"flare.tga\"\nGlowSize = 10\nFlares = {}\n");
    track.SetPaths("gfx/", "track/", "stage/");
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    FreePropertyDb();
  }
  void Load(const DbParts& parts = {}, bool flaresSuppressed = false) {
    test::LoadDbSource(parts.Source().c_str());
    track.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, &progress, 0.2f,
                       flaresSuppressed);
  }

  test::TempDir dir_;
  std::filesystem::path previous_;
  test::RecordedProgress progress;
  Track track;
};

TEST_F(TrackSettings, KeysComeFromTheirTablesWithTheirDefaults) {
  Load();
  EXPECT_EQ(track.maxVisibility, 500.0f);
  EXPECT_EQ(track.maxVisibilitySplit, 500.0f);  // none given: the single view's
  EXPECT_EQ(track.maxVisibilityDynamic, 200.0f);
  EXPECT_TRUE(track.hasWaterPlane);
  EXPECT_EQ(track.defaultEax, 7);
  EXPECT_EQ(track.flareFile, "sun.qed");  // the weather's before its settings'
  EXPECT_EQ(track.horizonTexture, "ring");
  EXPECT_EQ(track.atmosphereName, "clouds");
  // The horizon needs all three values, else takes all three defaults;
  // the mapping then brings in those the table holds.
  EXPECT_EQ(track.horizonRadius, 900.0f);
  EXPECT_EQ(track.horizonHeight, 90.0f);
  EXPECT_EQ(track.horizonBase, -1500.0f);

  // The variant's distance before the stage's; a split distance of its own.
  DbParts variant;
  variant.stage = "MaxVisibility = float(500), MaxVisibilitySplit = float(250)";
  variant.variant = "MaxVisibility = float(800)";
  // No optional key anywhere.
  DbParts bare;
  bare.stage = "MaxVisibility = float(500)";
  bare.weather = "HorizonTexture = string(\"\"), Reflection = string(\"\"), SkyDomeFile = string(\"\")";
  bare.settings += ", HorizonBase = float(-5)";
  bare.atmosphere = "Other = int(1)";
  for (const DbParts* parts : {&variant, &bare}) {
    Track t;
    test::LoadDbSource(parts->Source().c_str());
    t.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false);
    EXPECT_FALSE(t.hasWaterPlane);
    if (parts == &variant) {
      EXPECT_EQ(t.maxVisibility, 800.0f);
      EXPECT_EQ(t.maxVisibilitySplit, 250.0f);
      continue;
    }
    EXPECT_EQ(t.maxVisibility, 500.0f);
    EXPECT_EQ(t.maxVisibilitySplit, 500.0f);
    EXPECT_EQ(t.maxVisibilityDynamic, 300.0f);
    EXPECT_EQ(t.defaultEax, 0);
    EXPECT_EQ(t.flareFile, "other.qed");  // only the settings hold it
    EXPECT_EQ(t.atmosphereName, "Default");
    // All three horizon values: taken, then the mapped table's own.
    EXPECT_EQ(t.horizonRadius, 900.0f);
    EXPECT_EQ(t.horizonBase, -5.0f);
  }
}

TEST_F(TrackSettings, WaterPlaneIsSetOnlyByAStoredOne) {
  for (int stored : {0, 1, 2, -1}) {
    Track t;
    DbParts parts;
    test::LoadDbSource(parts.Source().c_str());
    GetPropertyDb()->GetTable("Data.Track.L.S")->SetBool("WaterPlane", stored);
    t.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false);
    EXPECT_EQ(t.hasWaterPlane, stored == 1) << stored;
  }
}

TEST_F(TrackSettings, MissingTablesAndKeysAreFatal) {
  DbParts noVisibility;
  noVisibility.stage = "WaterPlane = bool(true)";
  test::LoadDbSource(noVisibility.Source().c_str());
  EXPECT_FATAL(track.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false),
               "PropertyDb: could not found property 'MaxVisibility' in table 'S'");
  test::LoadDbSource(DbParts().Source().c_str());
  EXPECT_FATAL(track.LoadSettings("L", "S", "X", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false),
               "PropertyDb: Table 'Data.Track.L.S.X' not found!");
  EXPECT_FATAL(track.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 1, nullptr, 0.2f, false),
               "PropertyDb: out-of-bounds access of property 'Weather'");
  DbParts noAtmosphere;
  noAtmosphere.atmosphere = "-";
  FreePropertyDb();
  test::LoadDbSource(noAtmosphere.Source().c_str());
  EXPECT_FATAL(track.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false),
               "PropertyDb: Table 'Data.Track.L.S.V.W0.Settings.Atmosphere' not found!");
}

TEST_F(TrackSettings, WeatherSettingsAreSharedWithTheTrackWhileItLives) {
  Load();
  PropertyDb* settings = GetPropertyDb()->GetTable("Data.Track.L.S.V.W0.Settings");
  EXPECT_EQ(track.weatherSettings, settings);
  EXPECT_EQ(track.sunColour, (std::array<float, 4>{0.9f, 0.8f, 0.7f, 0.5f}));
  EXPECT_EQ(track.bloomScale, 1.5f);
  EXPECT_EQ(track.colorBloom, 0);
  EXPECT_STREQ(track.luminanceFilterAdd, "warm");
  // The table lacks these: the constructor's values stay.
  EXPECT_EQ(track.bloomIntensity, 1.0f);
  EXPECT_EQ(track.particleColour, (std::array<float, 4>{0, 0, 0, 1}));
  // After mapping: alphas of 1, the sun at intensity 1 whatever the table
  // held (the table reads it too), and the views' colour block.
  EXPECT_EQ(track.ambientColour, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
  EXPECT_EQ(track.skidMarkColour[3], 1.0f);
  EXPECT_EQ(track.GetSkidMarkColour()[0], 0.2f);
  EXPECT_EQ(track.sunIntensity, 1.0f);
  EXPECT_EQ(settings->GetFloat("SunIntensity"), 1.0f);
  const float block[4][4] = {{0.9f, 0.8f, 0.7f, 0.5f}, {0, 0, 0, 1}, {0.1f, 0.2f, 0.3f, 1.0f}, {1, 1, 1, 0}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(track.viewColours[r][c], block[r][c]) << r << c;

  // A change through the database shows on the track at once, and back.
  settings->SetFloat("BloomScale", 2.5f);
  EXPECT_EQ(track.bloomScale, 2.5f);
  settings->SetVector3("SunPosition", 1, 2, 3);
  EXPECT_EQ(track.sunPosition, (Vector3{1, 2, 3}));
  track.specularIntensity = 0.75f;
  EXPECT_EQ(settings->GetFloat("SpecularIntensity"), 0.75f);

  // A second track takes the table over; once it is gone the table holds
  // its own values again and writes reach neither track.
  {
    Track other;
    other.SetPaths("gfx/", "track/", "stage/");
    other.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false);
    settings->SetFloat("BloomScale", 4.0f);
    EXPECT_EQ(other.bloomScale, 4.0f);
  }
  settings->SetFloat("BloomScale", 3.0f);
  EXPECT_EQ(settings->GetFloat("BloomScale"), 3.0f);
  EXPECT_EQ(track.bloomScale, 2.5f);
}

TEST_F(TrackSettings, ADatabaseFreedBeforeTheTrackIsNotTouchedAtItsEnd) {
  auto t = std::make_unique<Track>();
  test::LoadDbSource(DbParts().Source().c_str());
  t->LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false);
  FreePropertyDb();
  test::LoadDbSource(DbParts().Source().c_str());
  t.reset();  // the new database's table was never mapped onto it
  EXPECT_EQ(GetPropertyDb()->GetTable("Data.Track.L.S.V.W0.Settings")->GetFloat("BloomScale"), 1.5f);
}

TEST_F(TrackSettings, SunFrameFollowsTheSunAndIsDefinedForAnySunPosition) {
  Load();
  const Vector3 z = track.sunFrame.Row(2);
  const Vector3 expected = Vector3{-100, -200, -50}.Normalized();
  EXPECT_NEAR((z - expected).Length(), 0.0f, 1e-6f);
  // The cars' shadows are cast along the sun's light.
  EXPECT_EQ(track.GetShadowProjection(), track.sunFrame);
  const Vector3 cases[] = {{0, 0, 0}, {0, 100, 0}, {0, -3, 0}, {0, 0, 5}, {NAN, 1, 1}, {INFINITY, 0, 0}};
  for (const Vector3& p : cases) {
    for (const Vector3& up : {Vector3{0, 1, 0}, Vector3{0, 0, 1}}) {
      const Matrix4 f = MakeSunFrame(p, up);
      for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(f.Row(r).Length(), 1.0f, 1e-5f) << p.x << " " << p.y << " " << p.z << " row " << r;
        EXPECT_NEAR(f.Row(r).Dot(f.Row((r + 1) % 3)), 0.0f, 1e-5f) << p.y << " row " << r;
      }
      EXPECT_NEAR((f.Row(0).Cross(f.Row(1)) - f.Row(2)).Length(), 0.0f, 1e-5f);
    }
  }
  EXPECT_EQ(MakeSunFrame({0, 100, 0}, {0, 1, 0}).Row(2), (Vector3{0, -1, 0}));
  EXPECT_EQ(MakeSunFrame({0, 0, 0}, {0, 1, 0}).Row(2), (Vector3{0, -1, 0}));
}

TEST_F(TrackSettings, SurfacesFillBothRowsOfTheirIds) {
  Load();
  const SurfaceType& road = track.surfaces[0];
  EXPECT_EQ(road.dynamics, 0);
  EXPECT_EQ(road.collisionSound, 3);
  EXPECT_EQ(road.rollingSound, 4);
  EXPECT_EQ(road.reset, 2);
  EXPECT_EQ(road.friction, 1.5f);
  EXPECT_EQ(road.roughness, 0.25f);
  EXPECT_EQ(road.damage, 1.25f);
  EXPECT_EQ(road.roadEffect1[0], 4);
  EXPECT_EQ(road.roadEffect1[1], 1);
  EXPECT_EQ(road.roadEffect2[0], 1);  // a true counts 1
  EXPECT_EQ(road.bodyEffect1[1], 0);  // a missing element 0
  EXPECT_EQ(road.skidMarks, 2);
  EXPECT_EQ(road.sparks, 1);
  EXPECT_EQ(road.cameraCollision, 0);
  const PhysicsSurface& p = track.surfacePhysics[0];
  EXPECT_EQ(p.Friction, 1.5f);
  EXPECT_EQ(p.BodyFriction, 0.5f);
  EXPECT_EQ(p.Stiffness, 2.0f);
  EXPECT_EQ(p.CollisionSound, 3);
  // RayCollision true and 1 both give the ray flag; 0.5 truncates to false.
  EXPECT_EQ(p.collisionFlags, kBodyCollision | kRayCollision);
  EXPECT_EQ(track.surfacePhysics[1].collisionFlags, kRayCollision);
  EXPECT_EQ(track.surfaces[1].dynamics, 2);  // names match without regard to case
  EXPECT_EQ(track.surfaces[1].sparks, 0);
  EXPECT_EQ(track.surfaces[2].dynamics, 0);  // not listed: untouched
  EXPECT_EQ(track.surfacePhysics[2].collisionFlags, 0u);
  EXPECT_EQ(track.GetSkidMarkKinds()[1].lateralThreshold, 15.0f);
  EXPECT_EQ(track.GetSkidMarkKinds()[2].widthScale, 2.0f);
}

TEST_F(TrackSettings, SurfaceScriptFaultsAreNamed) {
  dir_.Write("bad.qed", "Surfaces = { { Dynamics = \"Asphalt\" }, { Dynamics = \"Ice\" } }");
  test::LoadDbSource(DbParts().Source().c_str());
  EXPECT_FATAL(track.LoadSettings("L", "S", "V", "bad.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false),
               "bad.qed: surface 1: Dynamics 'Ice' names no table of Data.Physics.TireDynamics");
  // Values that would make every car on the ground fly off or sink, and no
  // ground at all.
  const std::pair<const char*, const char*> faults[] = {
      {"Surfaces = { { Friction = 1 } }", "bad.qed: surface 0 has no Dynamics"},
      {"Surfaces = { { Dynamics = 'Grass' }, { Dynamics = 'Grass', Stiffness = -1 } }",
       "bad.qed: surface 1: Stiffness = -1 is not a number of 0 or more"},
      {"Surfaces = { { Dynamics = 'Grass', Damage = 1/0 } }", "bad.qed: surface 0: Damage = inf is not a number of 0 or more"},
      {"Surfaces = {}", "bad.qed: Surfaces is missing or empty"},
      {"", "bad.qed: Surfaces is missing or empty"},
  };
  for (const auto& [text, message] : faults) {
    dir_.Write("bad.qed", text);
    EXPECT_FATAL(track.LoadSettings("L", "S", "V", "bad.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false),
                 message);
  }

  // More than 64: the first 64 are read and the script is named.
  std::string many = "Surfaces = {\n";
  for (int i = 0; i < 70; ++i) many += "  { Dynamics = \"Grass\", Friction = " + std::to_string(i) + " },\n";
  dir_.Write("many.qed", many + "}\n");
  testing::internal::CaptureStderr();
  track.LoadSettings("L", "S", "V", "many.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false);
  const std::string warning = testing::internal::GetCapturedStderr();
  EXPECT_NE(warning.find("many.qed: only the first 64 of 70 surfaces are read"), std::string::npos) << warning;
  EXPECT_EQ(track.surfaces[63].friction, 63.0f);
  EXPECT_EQ(track.surfaces[63].dynamics, 1);
}

TEST_F(TrackSettings, LoadingSharesFollowWhatTheWeatherHas) {
  struct Case {
    const char* weather;
    bool suppressed;
    std::vector<float> shares;
  } cases[] = {
      // Scripts, surfaces, sky dome, flare, cube maps, horizon, water.
      {nullptr, false, {0.02f, 0.02f, 0.02f, 0.04f, 0.02f, 0.02f, 0.02f, 0.04f}},
      {nullptr, true, {0.02f, 0.02f, 0.02f, 0.04f, 0.02f, 0.02f, 0.04f}},
      // Names of one character stand for none: no sky dome, no flare.
      {"HorizonTexture = string(\"xy\"), FlareFile = string(\"f\"), Reflection = string(\"\"), "
       "SkyDomeFile = string(\"\")",
       false,
       {0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.04f}},
  };
  for (Case& c : cases) {
    DbParts parts;
    if (c.weather) {
      parts.weather = c.weather;
      parts.settings += ", Reflection = string(\"\")";
      parts.atmosphere = "AtmosphereFile = string(\"a\")";
    }
    progress.shares.clear();
    Track t;
    test::LoadDbSource(parts.Source().c_str());
    t.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, &progress, 0.2f, c.suppressed);
    ASSERT_EQ(progress.shares.size(), c.shares.size()) << c.weather;
    for (size_t i = 0; i < c.shares.size(); ++i) EXPECT_FLOAT_EQ(progress.shares[i], c.shares[i]) << i;
  }
}

// A value that is no number would make the water's colours NaN, and with
// them the index of the sky's colour the water mirrors: each such value is
// named and its default taken. (Lighting values: see the test below.)
// Each notice is said once a process: a repeated run reads values of its own.
TEST_F(TrackSettings, WaterValuesThatAreNoNumberTakeTheirDefaults) {
  static int run = 0;
  const std::string n = std::to_string(++run);
  dir_.Write("data/global/water/water.qed",
             "WaterColorMin = {0.5, 0.6, 0.7}\nWaterColorMax = {1/0, 1, " + n + "}\nWaterBackground = {0.3, 0.4}\n"
             "WaterVariance = {0/0, " + n + "}\n");
  testing::internal::CaptureStderr();
  Load();
  const std::string said = testing::internal::GetCapturedStderr();
  for (const std::string& line :
       {"data/global/water/water.qed: WaterVariance {nan, " + n + "} is not a finite number; {0.1, 0.5} is used",
        "data/global/water/water.qed: WaterColorMax {inf, 1, " + n + "} is not a finite number; {0.2, 0.3, 0.3} is used"})
    EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(track.waterVariance[0], 0.1f);
  EXPECT_EQ(track.waterVariance[1], 0.5f);
  EXPECT_EQ(track.waterColorMin, (Vector3{0.5f, 0.6f, 0.7f}));
  EXPECT_EQ(track.waterColorMax, (Vector3{0.2f, 0.3f, 0.3f}));
}

TEST_F(TrackSettings, LightingAndWaterFilesFillTheirValuesOrLeaveTheDefaults) {
  // None: the constructor's coefficients and the water defaults.
  Load();
  EXPECT_FLOAT_EQ(track.ambientSH[0][0], 0.4694f);
  EXPECT_EQ(track.waterColorMin, (Vector3{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(track.waterVariance[1], 0.5f);
  EXPECT_TRUE(track.effectMap && track.effectMap->Empty());

  // The first weather's file; an error while it runs keeps what it set.
  dir_.Write("stage/lighting/sh_w1.ini", "r = {1, 2, 3, 4}\ng = {5, 6, 7, 8}\nerror('late')\nb = {9, 9, 9, 9}\n");
  dir_.Write("data/global/water/water.qed",
             "WaterColorMin = {0.5, 0.6, 0.7}\nWaterColorMax = {1, 1, 1}\nWaterBackground = {0.3, 0.4}\n"
             "WaterVariance = {0.01, 0.02}\n");
  dir_.Write("stage/data/effectmap.4b", std::string(32768, '\x21'));
  Track t;
  t.SetPaths("gfx/", "track/", "stage/");
  t.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false);
  EXPECT_EQ(t.ambientSH[0][3], 4.0f);
  EXPECT_EQ(t.ambientSH[1][0], 5.0f);
  EXPECT_EQ(t.ambientSH[2][0], 0.0f);  // never set: read as zeros
  EXPECT_EQ(t.waterColorMin, (Vector3{0.5f, 0.6f, 0.7f}));
  EXPECT_EQ(t.waterBackground[1], 0.4f);
  EXPECT_EQ(t.waterVariance[0], 0.01f);
  ASSERT_FALSE(t.effectMap->Empty());
  EXPECT_EQ(t.effectMap->Cell(0, 0), 1);
  EXPECT_EQ(t.effectMap->Cell(1, 0), 2);
  // The texture folders: the stage's, then the graphics set's.
  EXPECT_EQ(TextureCache::SearchPath(), "stage/textures/");
  EXPECT_EQ(TextureCache::SearchPath2(), "gfx/textures/");
  // Headless: the materials get their blending but no textures.
  EXPECT_EQ(t.skidMarkMaterial.blendMode, 1u);
  EXPECT_EQ(t.skidMarkMaterial.alphaRef, 4u);
  EXPECT_EQ(t.skidMarkMaterial.flags, 66u);
  EXPECT_EQ(t.wireMaterial.flags, 67u);
  EXPECT_EQ(t.particleMaterial.textures[0], nullptr);

  dir_.Write("stage/lighting/sh_w1.ini", "r = {1, 2\n");
  Track broken;
  broken.SetPaths("gfx/", "track/", "stage/");
  test::FatalTrap trap;
  EXPECT_THROW(
      broken.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false),
      test::FatalRaised);

  // A coefficient that is no number leaves the default lighting, and says so.
  dir_.Write("stage/lighting/sh_w1.ini", "r = {1, 0/0, 3, 4}\ng = {5, 6, 7, 8}\nb = {9, 9, 9, 9}\n");
  Track unlit;
  unlit.SetPaths("gfx/", "track/", "stage/");
  testing::internal::CaptureStderr();
  unlit.ReadAmbientCoefficients();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FLOAT_EQ(unlit.ambientSH[0][0], 0.4694f);
  EXPECT_FLOAT_EQ(unlit.ambientSH[1][0], 0.608218f);
  EXPECT_NE(said.find("stage/lighting/sh_w1.ini: r[2] = "), std::string::npos) << said;
  EXPECT_NE(said.find("is no number: the default ambient light is used"), std::string::npos) << said;
}

// A device that makes texture objects and records the colour filters.
class TextureMaker : public NullRenderer {
 public:
  DeviceTexture* CreateTexture(const char* name, uint32_t flags) override { return new DeviceTexture(name, flags); }
  void LoadColorRemap(const char* add, const char* sub) override { filters = std::string(add) + " " + sub; }
  int GetShaderTLayer(int shader) override { return 100 + shader; }
  std::string filters;
};

// The texture files the track's materials name, and the parts without a
// horizon (the device below makes no vertex buffers).
DbParts WriteMaterialTextures(test::TempDir& dir) {
  dir.Write("stage/textures/skidmark1.tga", "x");
  dir.Write("gfx/textures/skidmark1.tga", "x");  // the stage's comes first
  dir.Write("gfx/textures/powerline_alpha.tga", "x");
  dir.Write("data/global/particles/particles.tga", "x");
  dir.Write("data/global/flares/track_flares.tga", "x");
  for (const char* face : {"r", "l", "u", "f", "b"})
    dir.Write(std::string("data/global/skybox/dome_") + face + ".tga", "x");
  dir.Write("data/global/flares/glow.tga", "x");
  dir.Write("data/global/flares/flare.tga", "x");
  dir.Write("data/global/water/water_normal.tga", "x");
  DbParts parts;
  parts.weather.replace(parts.weather.find("\"ring\""), 6, "\"\"");
  return parts;
}

TEST_F(TrackSettings, WithADeviceTheMaterialsGetTheirTexturesAndTheFiltersLoad) {
  const DbParts parts = WriteMaterialTextures(dir_);
  TextureMaker device;
  SetCurrentRenderer(&device);
  TextureCache* cache = TextureCache::Acquire();
  Load(parts);
  EXPECT_EQ(device.filters, "data/global/filters/warm.tga data/global/filters/.tga");
  ASSERT_NE(track.skidMarkMaterial.textures[0], nullptr);
  EXPECT_STREQ(track.skidMarkMaterial.textures[0]->name.c_str(), "stage/textures/skidmark1.tga");
  EXPECT_EQ(track.skidMarkMaterial.kind, 15);
  EXPECT_EQ(track.skidMarkMaterial.renderBucket, 115);  // blended: the shader's transparent layer
  EXPECT_STREQ(track.wireMaterial.textures[0]->name.c_str(), "gfx/textures/powerline_alpha.tga");
  EXPECT_STREQ(track.particleMaterial.textures[0]->name.c_str(), "data/global/particles/particles.tga");
  // The light sprites' program-wide material gets the track's texture.
  ASSERT_NE(LightSprite::SpriteMaterial().textures[0], nullptr);
  EXPECT_STREQ(LightSprite::SpriteMaterial().textures[0]->name.c_str(), "data/global/flares/track_flares.tga");
  // The sky box's faces by their whole paths, the flare's pictures from
  // the flares' folder, the water's normals twice in the shared material.
  ASSERT_TRUE(track.environment->skyBox);
  EXPECT_STREQ(track.environment->skyBox->materials[SkyBox::kUp].textures[0]->name.c_str(),
               "data/global/skybox/dome_u.tga");
  ASSERT_TRUE(track.lensFlare);
  EXPECT_STREQ(track.lensFlare->glowMaterial.textures[0]->name.c_str(), "data/global/flares/glow.tga");
  EXPECT_STREQ(track.lensFlare->flareMaterial.textures[0]->name.c_str(), "data/global/flares/flare.tga");
  ASSERT_EQ(track.waterMaterial, &WorldWaterMaterial());
  EXPECT_EQ(track.waterMaterial->name, "WorldWater");
  EXPECT_STREQ(track.waterMaterial->textures[0]->name.c_str(), "data/global/water/water_normal.tga");
  EXPECT_EQ(track.waterMaterial->textures[1], track.waterMaterial->textures[0]);
  EXPECT_EQ(track.waterMaterial->blendMode, 7u);
  EXPECT_EQ(track.waterMaterial->renderBucket, 125);  // shader 25's transparent layer
  EXPECT_EQ(cache->Count(1), 12u);  // the tracks' bucket
  cache->ReleaseBucket(1);
  TextureCache::Release();
  SetCurrentRenderer(nullptr);
}

TEST_F(TrackSettings, TheLightSpritesKeepNoTextureOfATrackThatWent) {
  const DbParts parts = WriteMaterialTextures(dir_);
  TextureMaker device;
  SetCurrentRenderer(&device);
  TextureCache* cache = TextureCache::Acquire();
  test::LoadDbSource(parts.Source().c_str());
  {
    Track other;
    other.SetPaths("gfx/", "track/", "stage/");
    other.LoadSettings("L", "S", "V", "surfaces.qed", "Data.Physics.TireDynamics", 0, nullptr, 0.2f, false);
    ASSERT_NE(LightSprite::SpriteMaterial().textures[0], nullptr);
  }
  // The track's bucket goes after the track, as at a race's end: the
  // program-wide material must hold nothing of it.
  cache->ReleaseBucket(1);
  EXPECT_EQ(LightSprite::SpriteMaterial().textures[0], nullptr);
  TextureCache::Release();
  SetCurrentRenderer(nullptr);
}

}  // namespace
}  // namespace vv
