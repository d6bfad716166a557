// The demo car's parts: what reaches them, how they come loose, swing,
// latch and tear off, and their repair.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "CarPartsTestSupport.h"
#include "FatalTrap.h"
#include "TempDir.h"
#include "car/CrashMesh.h"
#include "core/Crc32.h"
#include "physics/PhysicsWorld.h"

namespace vv {
namespace {

using test::DemoCarParts;

// Drives the demo car's parts through their states and checks what each change does to the part's
// node, body and links. MakeParts builds the parts from the panel table, contacts given to
// OnContacts then take a part from attached to unlocked or free, and stepping the world or calling
// UpdateParts and CheckPartsBreakOff lets it swing, latch or fly off. Crash data is attached after
// the parts exist, since it goes to them as well as to the body. Replace changes the first match
// in a panel table and fails the test if there is none, so a case cannot run unnoticed on an
// unchanged table.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(DemoCarParts, EveryPartNodeBecomesAPartOfItsKind) {
  MakeParts();
  // Asserted rather than expected, because the checks that follow dereference these pointers.
  ASSERT_NE(car->hood, nullptr);
  ASSERT_NE(car->trunk, nullptr);
  ASSERT_NE(car->leftDoor, nullptr);
  ASSERT_NE(car->rightDoor, nullptr);
  EXPECT_EQ(car->hood->node->name, "hood");
  EXPECT_TRUE(car->hood->hood);
  EXPECT_FALSE(car->trunk->hood);
  EXPECT_TRUE(car->rightDoor->right);
  EXPECT_FALSE(car->leftDoor->right);
  EXPECT_EQ(car->Parts().size(), 8u);
  // The mirror hangs from the left door, the others from the car.
  CarPart& mirror = Part("mirror_l");
  EXPECT_EQ(mirror.node->parent, car->leftDoor->node);
  EXPECT_EQ(Part("bumper_f").node->parent, &car->RootNode());
  // Thresholds per kilogram of the car, joints from their dummies kept
  // inside the part's box.
  CarPart& bumper = Part("bumper_f");
  EXPECT_FLOAT_EQ(bumper.thresholds.unlockMomentum[0], 4 * Mass());
  EXPECT_FLOAT_EQ(bumper.body.inverseMass, 1.0f / 8.0f);
  EXPECT_EQ(bumper.body.proxy.groupId, car->GroupId());
  ASSERT_TRUE(bumper.joints[0].valid);
  EXPECT_FALSE(bumper.joints[1].valid);
  EXPECT_NEAR(bumper.joints[0].anchor.x, 0.85f, 1e-5f);
  // The table gives angles in degrees and the part keeps radians: 10 degrees becomes about 0.1745.
  EXPECT_NEAR(bumper.joints[0].restAngle.y, 10 * 0.017453292f, 1e-6f);
  // The mirror's dummy lies beyond its box: the anchor is 0.03 inside it.
  EXPECT_NEAR(mirror.joints[0].anchor.x, -0.98f + 0.06f - 0.03f, 1e-5f);
  // The hinges: the hood's rear edge, the trunk's front edge.
  EXPECT_NEAR(car->hood->pivot.z, 0.85f, 1e-5f);
  EXPECT_NEAR(car->trunk->pivot.z, -1.35f, 1e-5f);
  EXPECT_NEAR(car->rightDoor->breakLimits.forceLimit, 20 * 2452.5f, 0.01f);
  EXPECT_NEAR(car->rightDoor->breakLimits.torqueLimit, 20 * 1177.2f, 0.01f);
}

TEST_F(DemoCarParts, BadPanelTablesAreFatalNamingThePart) {
  const std::string text = test::DemoPanelsText();
  struct Case {
    std::string panels;
    const char* message;
  };
  // Replace changes only the first match, so each edited text must occur first in the panel its
  // message names. The messages count joints from 1, as the table does: Joints[1] is the part's
  // joints[0].
  const Case cases[] = {
      // A hinged part's table is checked like every other.
      {Replace(text, "hood = {", "bonnet = {"), "cannot find panel: hood"},
      {Replace(text, "Mass = 8,", "Mass = 0,"), "panel bumper_f: Mass must be above 0"},
      {Replace(text, "CrashNominal = 45,", "CrashNominal = -1,"), "panel door_l: CrashNominal must be above 0"},
      {Replace(text, "CrashMomentum = { 1.5, 10 },", "CrashMomentum = { 2, 2 },"),
       "panel hood: the two CrashMomentum values must differ"},
      {Replace(text, "Position = \"bumper_f_anchor\"", "Position = \"nowhere\""),
       "Cannot find dummy nowhere for panel bumper_f"},
      {Replace(text, "Parent = \"door_l\"", "Parent = \"door_x\""), "Cannot find parent object door_x for mirror_l"},
      // Values that are no number, or so large that the car's mass makes
      // them infinite.
      {Replace(text, "CrashVolume = { 0.3, 0.8 },", "CrashVolume = { 0/0, 0.8 },"),
       "panel bumper_f: CrashVolume is no number from -1e+06 to 1e+06"},
      {Replace(text, "ReleaseMomentum = 30,", "ReleaseMomentum = 1e30,"),
       "panel hood: ReleaseMomentum is no number from -1e+06 to 1e+06"},
      {Replace(text, "MaxAngle = 70,", "MaxAngle = 1/0,"), "panel hood: MaxAngle is no finite number"},
      {Replace(text, "MinAngle = { -15, -20, -10 }", "MinAngle = { -15, 0/0, -10 }"),
       "panel bumper_f: Joints[1].MinAngle is no finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Every case gets a car of its own, so that nothing made before one fatal error is left for
    // the next case.
    car = std::make_unique<Car>(participant, CarServices{}, Car::kLocalHuman, nullptr);
    // The new car needs the model's dummies again, as the joints are placed by dummy name.
    for (SceneNode& d : model.dummies) car->Dummies().push_back(&d);
    EXPECT_FATAL(MakeParts(c.panels), c.message);
  }
}

TEST_F(DemoCarParts, OnlyTheFirstTwoJointsAreRead) {
  const std::string joint =
      "{ Position = \"bumper_f_joint\", MinAngle = { -1, -2, -3 }, MaxAngle = { 1, 2, 3 },"
      " RestAngle = { 0, 0, 0 }, Stiffness = { 1, 1, 1 } },";
  // The third names a dummy the model does not have: it is never looked at.
  const std::string text = Replace(test::DemoPanelsText(), "Stiffness = { 0.4, 0.4, 0.4 } },\n  },",
                                   "Stiffness = { 0.4, 0.4, 0.4 } },\n" + joint +
                                       "{ Position = \"nowhere\" },\n  },");
  MakeParts(text);
  const CarPart& bumper = Part("bumper_f");
  EXPECT_TRUE(bumper.joints[0].valid);
  ASSERT_TRUE(bumper.joints[1].valid);
  // The added joint's own value, 3 degrees or about 0.052 rad, shows that the second slot was
  // filled from the second entry.
  EXPECT_NEAR(bumper.joints[1].maxAngle.z, 3 * 0.017453292f, 1e-6f);
}

TEST_F(DemoCarParts, ContactsBelowTheSmallestImpulseOrOutOfReachNeverReachAPart) {
  MakeParts();
  CarPart& bumper = Part("bumper_f");  // box to z 2.26, CrashMomentum 1, 8; CrashVolume 0.3, 0.8
  const float x = 1 * Mass(), y = 8 * Mass();
  struct Case {
    float impulse, gap;  // gap: distance in front of the box
    bool reaches;
  };
  // The reach depends on the impulse. At x it is 0.3 m, so a gap of 0.29 counts and 0.31 does not;
  // at y it is 0.8 m, and ten times that impulse reaches no further. Just below x even a touching
  // contact is dropped.
  const Case cases[] = {
      {x * 0.99f, 0.0f, false}, {x, 0.29f, true},       {x, 0.31f, false},
      {y, 0.79f, true},         {y * 10, 0.79f, true},  {y * 10, 0.81f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.impulse << " at " << c.gap);
    std::vector<CarContact> gathered;
    bumper.GatherContacts(std::vector<CarContact>{Hit({0, 0.4f, 2.26f + c.gap}, c.impulse)}, gathered);
    ASSERT_EQ(gathered.size(), c.reaches ? 1u : 0u);
    if (c.reaches) {
      // In the part's frame, with its impulse.
      EXPECT_NEAR(gathered[0].localPosition.z, 0.08f + c.gap, 1e-4f);
      EXPECT_EQ(gathered[0].impulse, c.impulse);
    }
  }
  // Each contact fails for a different reason: the first touches but is too weak, the second is
  // strong but 0.94 m in front of the box. Neither may add to the sum or change the state.
  bumper.OnContacts(std::vector<CarContact>{Hit({0, 0.4f, 2.26f}, x * 0.99f), Hit({0, 0.4f, 3.2f}, y * 10)});
  EXPECT_EQ(bumper.accumulated, 0.0f);
  EXPECT_EQ(bumper.state, kPartAttached);
}

TEST_F(DemoCarParts, PartWithoutAJointNeverUnlocksAndFreesAboveItsRelease) {
  std::string text = test::DemoPanelsText();
  // The search starts at the bumper's own table, because other panels have joints too.
  const size_t start = text.find("Joints", text.find("bumper_f = {"));
  // Erases up to and including the line that closes the joint list. The added 4 covers its two
  // spaces, brace and comma, so the brace that ends the panel stays.
  text.erase(start, text.find("  },\n}", start) + 4 - start);
  MakeParts(text);
  CarPart& loose = Part("bumper_f");
  CarPart& jointed = Part("bumper_r");
  ASSERT_FALSE(loose.joints[0].valid);
  const float unlock = 4 * Mass(), release = 10 * Mass();
  car->Body().linearVelocity = {0, 0, 5};
  // Both bumpers get 6 per kilogram, above the unlock value of 4 and below the release value of
  // 10. Only the one with a joint to wobble on may unlock.
  loose.OnContacts(std::vector<CarContact>{Hit({0, 0.4f, 2.3f}, unlock * 1.5f)});
  jointed.OnContacts(std::vector<CarContact>{Hit({0, 0.4f, -2.3f}, unlock * 1.5f)});
  EXPECT_EQ(loose.state, kPartAttached);
  EXPECT_EQ(jointed.state, kPartUnlocked);
  loose.OnContacts(std::vector<CarContact>{Hit({0, 0.4f, 2.3f}, release)});
  EXPECT_EQ(loose.state, kPartFree);
  // Loose, it flies with the car's speed and collides with its own car.
  EXPECT_TRUE(loose.body.flags & kBodyEnabled);
  EXPECT_EQ(loose.body.proxy.groupId, 0);
  EXPECT_EQ(loose.body.linearVelocity, Vector3(0, 0, 5));
  EXPECT_EQ(loose.node->parent, nullptr);
  EXPECT_EQ(static_cast<MeshNode*>(loose.node)->visualLink, &loose.ownLink);
  const float y = loose.body.Position().y;
  for (int i = 0; i < 20; ++i) Step();
  EXPECT_LT(loose.body.Position().y, y - 0.01f);
  // A free part's node has no parent, so its local matrix is its place in the world and can be
  // compared with the body directly.
  EXPECT_EQ(loose.node->local.Translation(), loose.body.Position());
}

TEST_F(DemoCarParts, BarelyUnlockedPartHardlyWobbles) {
  MakeParts();
  CarPart& barely = Part("bumper_f");
  CarPart& fully = Part("bumper_r");
  const float unlock = 4 * Mass(), full = 8 * Mass();
  // Unlocks by one percent: 4.04 per kilogram against 4, where 8 gives the full wobble.
  barely.OnContacts(std::vector<CarContact>{Hit({0, 0.4f, 2.3f}, unlock * 1.01f)});
  fully.OnContacts(std::vector<CarContact>{Hit({0, 0.4f, -2.3f}, full)});
  ASSERT_EQ(barely.state, kPartUnlocked);
  ASSERT_EQ(fully.state, kPartUnlocked);
  // How far the part is between unlocked and fully loose, from 0 to 1. Here it is (4.04 - 4) / (8
  // - 4) = 0.01, so the largest angle allowed below is 0.01 of 20 degrees, about 0.0035 rad.
  const float L = (barely.accumulated - unlock) / (full - unlock);
  float barelyMost = 0, fullyMost = 0;
  for (int i = 0; i < 200; ++i) {
    // The car rocks up and down.
    car->Body().linearVelocity = {0, 0.5f * std::sin(i * 0.2f), 0};
    Step();
    for (int a = 0; a < 3; ++a) {
      barelyMost = std::max(barelyMost, std::fabs(barely.angles[a]));
      fullyMost = std::max(fullyMost, std::fabs(fully.angles[a]));
    }
  }
  EXPECT_LE(barelyMost, L * 20 * 0.017453292f + 1e-6f);
  EXPECT_GT(fullyMost, 0.1f);
  // The part turns about its anchor, which stays in place.
  const Vector3 anchor = fully.joints[0].anchor;
  // (The rear bumper rests unturned.)
  const Vector3 anchorInPart = anchor - fully.restInCar.Translation();
  // The bumper must be turned at this moment, or the anchor check that follows would hold for a
  // part that never moved.
  EXPECT_GT((fully.node->local.Row(2) - fully.restPose.Row(2)).Length(), 0.01f);
  EXPECT_NEAR((fully.NodeInCar().TransformPoint(anchorInPart) - anchor).Length(), 0.0f, 1e-4f);
}

TEST_F(DemoCarParts, DoorsOpenOutwardAndLatchAfterASecondClosed) {
  MakeParts();
  for (CarPanel* door : {car->leftDoor, car->rightDoor}) {
    SCOPED_TRACE(door->node->name);
    const float side = door->right ? 1.0f : -1.0f;
    door->OnContacts(std::vector<CarContact>{Hit({side * 0.95f, 0.6f, -0.1f}, 10 * Mass())});
    ASSERT_EQ(door->state, kPartUnlocked);
    // Unlike an unlocked bumper, an unlocked door is carried by its own body on a hinge, so its
    // node leaves the car's tree.
    EXPECT_EQ(door->node->parent, nullptr);
    EXPECT_TRUE(door->body.flags & kBodyEnabled);
    // Outward: the rear edge swings away from the car.
    const float widest = Swing(*door, -side * 3.0f, 40);
    // The two doors open with opposite signs, the right one towards negative angles. The stop is
    // at 1.2566 rad, which is 72 degrees, with 0.05 rad allowed for running past it.
    if (door->right) {
      EXPECT_LT(widest, -0.5f);
      EXPECT_GE(widest, -1.2566371f - 0.05f);
    } else {
      EXPECT_GT(widest, 0.5f);
      EXPECT_LE(widest, 1.2566371f + 0.05f);
    }
    // Held shut (as by the car driving on) it latches after 1 s against its
    // closed stop.
    int steps = 0;
    // Time closed without a break: any angle beyond 0.01 rad sets it back to 0.
    float closedFor = 0;
    while (door->state == kPartUnlocked && steps < 400) {
      // Pushes against the opening direction, which had the sign of -side. The count of 400 steps
      // ends the loop if the door never latches.
      door->body.torque.y += side * 40.0f;
      Step();
      ++steps;
      if (door->state == kPartUnlocked) closedFor = std::fabs(door->hinge.MeasureAngle()) <= 0.01f ? closedFor + 0.01f : 0;
    }
    EXPECT_EQ(door->state, kPartAttached);
    // The step in which the door latches is not counted, because its state has changed by then; a
    // full second therefore shows as 0.99.
    EXPECT_GE(closedFor, 0.99f);
    EXPECT_EQ(door->node->parent, &car->RootNode());
    EXPECT_EQ(door->node->local, door->restPose);
    // Once latched, the door is moved by the car's node again and its body takes no part in the
    // simulation.
    EXPECT_FALSE(door->body.flags & kBodyInWorld);
  }
}

TEST_F(DemoCarParts, DoorHingeBreaksAboveItsForceLimitAndTheDoorFliesFree) {
  MakeParts();
  CarPanel& door = *car->leftDoor;
  door.OnContacts(std::vector<CarContact>{Hit({-0.95f, 0.6f, -0.1f}, 10 * Mass())});
  ASSERT_EQ(door.state, kPartUnlocked);
  // Just under the limit it holds.
  door.body.force = {-0.9f * door.breakLimits.forceLimit, 0, 0};
  Step();
  EXPECT_EQ(door.state, kPartUnlocked);
  door.body.force = {-2.0f * door.breakLimits.forceLimit, 0, 0};
  Step();
  // The break and the change to free both show after the same step; nothing else has to be called
  // in between.
  EXPECT_TRUE(door.breakLimits.flags & JointBreakLimits::kBroken);
  EXPECT_EQ(door.state, kPartFree);
  EXPECT_EQ(static_cast<MeshNode*>(door.node)->visualLink, &door.ownLink);
  EXPECT_FALSE(door.body.IsJoinedTo(car->Body()));
  const float y = door.body.Position().y;
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_LT(door.body.Position().y, y - 0.02f);
}

TEST_F(DemoCarParts, HoodHeldFullyOpenFliesOffWithTheKick) {
  MakeParts();
  CarHingedPart& hood = *car->hood;
  hood.OnContacts(std::vector<CarContact>{Hit({0, 0.86f, 1.45f}, 8 * Mass())});
  ASSERT_EQ(hood.state, kPartUnlocked);
  // At speed the air lifts it open.
  const Vector3 velocity{0, 0, 60};
  car->Body().linearVelocity = velocity;
  int fullyOpen = 0;
  // Only the parts are updated and the world is not stepped, so the car's velocity stays exactly
  // as set and the kick can be worked out from it. The limit of 200 rounds keeps a hood that never
  // comes off from looping forever.
  for (int i = 0; i < 200 && hood.state == kPartUnlocked; ++i) {
    car->UpdateParts(0.01f);
    if (hood.opening / CarHingedPart::kMaxOpening > 0.99f) ++fullyOpen;
    // Open, its front edge is up.
    if (fullyOpen == 1) {
      EXPECT_GT(hood.node->local.Row(2).y, 0.9f);
    }
    car->CheckPartsBreakOff();
  }
  ASSERT_EQ(hood.state, kPartFree);
  // More than a quarter second.
  EXPECT_GE(fullyOpen, 25);
  EXPECT_LE(fullyOpen, 26);
  const Matrix4& w = hood.node->world;
  // The kick is 3 m/s along the hood's own up axis, 2 m/s against its forward axis and three
  // quarters of the car's velocity, here 45 of 60 m/s. The axes are those of the open hood, not of
  // the car.
  const Vector3 kick = w.Row(1) * 3.0f - w.Row(2) * 2.0f + velocity * 0.75f;
  EXPECT_NEAR((hood.body.linearVelocity - kick).Length(), 0.0f, 1e-4f);
  EXPECT_EQ(hood.body.proxy.groupId, 0);

  // Torn off by a hit, the trunk only keeps the car's speed.
  CarHingedPart& trunk = *car->trunk;
  // A single hit this strong takes the trunk from attached straight to free, so it never swings
  // open and gets no kick.
  trunk.OnContacts(std::vector<CarContact>{Hit({0, 0.86f, -1.7f}, 31 * Mass())});
  ASSERT_EQ(trunk.state, kPartFree);
  EXPECT_EQ(trunk.body.linearVelocity, velocity);
}

TEST_F(DemoCarParts, CrashDataGoesToTheBodyAndItsParts) {
  MakeParts();
  CrashDataFile file;
  std::string error;
  const auto& bytes = test::DemoCarFiles().at("crash.dat");
  ASSERT_TRUE(ParseCrashDataFile(bytes.data(), bytes.size(), file, error)) << error;
  // An entry for a node the car does not have comes first: it is skipped
  // and the others are still read.
  CrashFileEntry spoiler = file.entries[1];
  spoiler.name = "spoiler_crash";
  file.entries.insert(file.entries.begin(), spoiler);
  ASSERT_TRUE(car->AttachCrashData(file, *panels, error)) << error;
  ASSERT_NE(car->bodyCrashMesh, nullptr);
  MeshNode& body = *model.Object("body");
  EXPECT_EQ(car->bodyCrashMesh->subMeshes.size(), body.lod.entries[0].level->surfaces.size());
  // Sub-meshes pair with the surfaces of the nearest level of detail by index, which is why their
  // number has to match as well.
  EXPECT_EQ(car->bodyCrashMesh->subMeshes[0].surface, body.lod.entries[0].level->surfaces[0]);
  // The body's momentum per kilogram of the car data's body mass.
  EXPECT_FLOAT_EQ(car->bodyCrashMesh->tunables.momentum[0], 1.5f * car->Physics().mass);
  for (const char* part : {"hood", "trunk", "door_l", "door_r", "bumper_f", "bumper_r"})
    EXPECT_NE(Part(part).CrashMeshOf(), nullptr) << part;
  EXPECT_EQ(Part("mirror_l").CrashMeshOf(), nullptr);
  for (const auto& sub : car->bodyCrashMesh->subMeshes) {
    // Of the bits in the mask, 0x0100, 0x0400 and 0x0800 must be set and 0x0200 and 0x4000 must be
    // clear. Bits outside the mask are not checked.
    EXPECT_EQ(sub.surface->flags & 0x4F00, 0x0D00u);
    EXPECT_EQ(sub.vertices.size(), sub.surface->vertexCount);
  }

  // A hit on the door dents it through the part.
  const SurfaceRecord& door = *car->leftDoor->CrashMeshOf()->subMeshes[0].surface;
  // The normal points in +x, from the left side into the car, so the vertices are pushed inwards.
  car->leftDoor->OnContacts(std::vector<CarContact>{Hit({-0.95f, 0.6f, -0.1f}, 5 * Mass(), {1, 0, 0})});
  EXPECT_TRUE(door.flags & kSurfaceVerticesChanged);
  int dented = 0;
  for (const CrashVertex& v : car->leftDoor->CrashMeshOf()->subMeshes[0].vertices) dented += v.crush > 0;
  EXPECT_GT(dented, 0);
}

TEST_F(DemoCarParts, CrashDataThatDoesNotFitItsNodeIsRefused) {
  MakeParts();
  const auto& bytes = test::DemoCarFiles().at("crash.dat");
  struct Case {
    void (*spoil)(CrashDataFile&);
    const char* error;
  };
  const Case cases[] = {
      {[](CrashDataFile& f) { f.entries[0].subMeshes.pop_back(); }, "entry body_crash has "},
      {[](CrashDataFile& f) {
         auto& s = f.entries[0].subMeshes[2];
         s.vertices.pop_back();
         // A vertex takes 36 bytes. Cutting the block along with the list keeps the sub-mesh
         // consistent in itself, so that only the count against the node's surface is wrong.
         s.vertexBlock.resize(s.vertexBlock.size() - 36);
       },
       "entry body_crash, sub-mesh 2: "},
      {[](CrashDataFile& f) {
         auto& s = f.entries[0].subMeshes[1];
         // Here the count is right and the size of a vertex is wrong: 24 bytes instead of 36.
         s.vertexBlock.resize(s.vertices.size() * 24);
       },
       "entry body_crash, sub-mesh 1: "},
  };
  for (const Case& c : cases) {
    CrashDataFile file;
    std::string error;
    // Parsed anew for each case, because the spoiling changes the file in place.
    ASSERT_TRUE(ParseCrashDataFile(bytes.data(), bytes.size(), file, error)) << error;
    c.spoil(file);
    EXPECT_FALSE(car->AttachCrashData(file, *panels, error));
    // Searching backwards from position 0 can only match at the start, so this tests that the
    // error begins with the given text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST_F(DemoCarParts, BadCrashFileIsFatalNamingIt) {
  MakeParts();
  const test::TempDir dir;
  const std::vector<uint8_t>& bytes = test::DemoCarFiles().at("crash.dat");
  // Loses its last 10 bytes, so the reader runs out in the middle of the data.
  const std::string path = dir.Write("crash.dat", std::string(bytes.begin(), bytes.end() - 10));
  EXPECT_FATAL(car->LoadCrashData(path.c_str(), *panels),
               ("Invalid crash file<" + path + ">: unexpected end of file").c_str());
  // A car without a crash file has no dents.
  car->LoadCrashData((dir / "none.dat").c_str(), *panels);
  EXPECT_EQ(car->bodyCrashMesh, nullptr);
}

TEST_F(DemoCarParts, ResetPutsEveryPartBackWithItsDentsAtRest) {
  MakeParts();
  CrashDataFile file;
  std::string error;
  const auto& bytes = test::DemoCarFiles().at("crash.dat");
  ASSERT_TRUE(ParseCrashDataFile(bytes.data(), bytes.size(), file, error));
  ASSERT_TRUE(car->AttachCrashData(file, *panels, error)) << error;
  // Everything loose at once: doors hinged and free, parts wobbling and
  // torn off, the hood swinging, dents everywhere.
  car->rightDoor->OnContacts(std::vector<CarContact>{Hit({0.95f, 0.6f, -0.1f}, 10 * Mass())});
  // The right door's single hit of 10 per kilogram leaves it hinged. The left door gets a second
  // contact of 13 in the same call and comes free.
  car->leftDoor->OnContacts(std::vector<CarContact>{Hit({-0.95f, 0.6f, -0.1f}, 10 * Mass()),
                                                    Hit({-0.95f, 0.6f, -0.1f}, 13 * Mass())});
  Part("bumper_f").OnContacts(std::vector<CarContact>{Hit({0, 0.4f, 2.3f}, 11 * Mass())});
  // 5 per kilogram lies between the unlock value of 4 and the release value of 10, so this bumper
  // wobbles while the front one, hit with 11, comes off.
  Part("bumper_r").OnContacts(std::vector<CarContact>{Hit({0, 0.4f, -2.3f}, 5 * Mass())});
  car->hood->OnContacts(std::vector<CarContact>{Hit({0, 0.86f, 1.45f}, 8 * Mass())});
  car->bodyCrashMesh->ApplyContacts(std::vector<CarContact>{Hit({0, 0.5f, 2.2f}, 20 * Mass(), {0, 0, -1})}, {});
  EXPECT_EQ(car->leftDoor->state, kPartFree);
  EXPECT_EQ(car->rightDoor->state, kPartUnlocked);
  EXPECT_EQ(Part("bumper_f").state, kPartFree);
  for (int i = 0; i < 30; ++i) Step();

  car->ResetParts();
  for (const auto& part : car->Parts()) {
    SCOPED_TRACE(part->node->name);
    EXPECT_EQ(part->state, kPartAttached);
    EXPECT_EQ(part->accumulated, 0.0f);
    EXPECT_FALSE(part->body.flags & kBodyInWorld);
    // A free part has group 0, so the car's group has to be restored or the attached part would
    // collide with its own car.
    EXPECT_EQ(part->body.proxy.groupId, car->GroupId());
    EXPECT_EQ(part->node->local, part->restPose);
    EXPECT_EQ(static_cast<MeshNode*>(part->node)->visualLink, &car->visualLink);
    // The mirror has no crash mesh, so there may be nothing to check.
    if (CrashMesh* mesh = part->CrashMeshOf()) {
      for (const auto& sub : mesh->subMeshes)
        for (const CrashVertex& v : sub.vertices) ASSERT_EQ(v.crush, 0);
    }
  }
  for (const auto& sub : car->bodyCrashMesh->subMeshes) {
    EXPECT_FALSE(sub.damaged);
    for (const CrashVertex& v : sub.vertices) ASSERT_EQ(v.crush, 0);
  }
  // Both are needed for the hit below: the door can only swing again if its hinge is whole and
  // switched on.
  EXPECT_FALSE(car->leftDoor->breakLimits.flags & JointBreakLimits::kBroken);
  EXPECT_TRUE(car->leftDoor->hinge.flags & Joint::kEnabled);
  // Hinged again, the door swings as before.
  car->leftDoor->OnContacts(std::vector<CarContact>{Hit({-0.95f, 0.6f, -0.1f}, 10 * Mass())});
  EXPECT_GT(Swing(*car->leftDoor, 3.0f, 30), 0.3f);
}

TEST_F(DemoCarParts, LeavingTheWorldTakesLooseBodiesAlong) {
  MakeParts();
  EXPECT_EQ(track.filed, 1 + 8);  // the car's node and every part's
  car->rightDoor->OnContacts(std::vector<CarContact>{Hit({0.95f, 0.6f, -0.1f}, 10 * Mass())});
  Part("bumper_f").OnContacts(std::vector<CarContact>{Hit({0, 0.4f, 2.3f}, 11 * Mass())});
  ASSERT_TRUE(car->rightDoor->body.flags & kBodyInWorld);
  ASSERT_TRUE(Part("bumper_f").body.flags & kBodyInWorld);
  car->SetInWorld(false);
  EXPECT_EQ(track.filed, 0);
  EXPECT_FALSE(car->rightDoor->body.flags & kBodyInWorld);
  EXPECT_FALSE(Part("bumper_f").body.flags & kBodyInWorld);
  // The hinge has to go as well, or the car's body would stay tied to a door that has left the
  // world.
  EXPECT_FALSE(car->Body().IsJoinedTo(car->rightDoor->body));
  // Steps the world while the car is out, when none of its bodies or joints may still be filed
  // there.
  world.Step(0.01f);
  // Back in, a free part keeps its own light.
  car->SetInWorld(true);
  // Going back in must not hand every part the car's link: the torn off bumper keeps its own and
  // the attached one shares the car's.
  EXPECT_EQ(static_cast<MeshNode*>(Part("bumper_f").node)->visualLink, &Part("bumper_f").ownLink);
  EXPECT_EQ(static_cast<MeshNode*>(Part("bumper_r").node)->visualLink, &car->visualLink);
}

// Everything the parts simulate after a busy second and a half: a door
// hinged and pushed about, a bumper wobbling on a rocking car, the hood
// swinging in the wind, a bumper torn off and falling, the dents.
std::vector<uint32_t> PartsBits(Car& car, PhysicsWorld& world, ScriptState& panels) {
  CrashDataFile file;
  std::string error;
  const auto& bytes = test::DemoCarFiles().at("crash.dat");
  // Expected rather than asserted, because GoogleTest's ASSERT macros return without a value and
  // this function returns one.
  EXPECT_TRUE(ParseCrashDataFile(bytes.data(), bytes.size(), file, error));
  EXPECT_TRUE(car.AttachCrashData(file, panels, error)) << error;
  const float m = car.Physics().totalMass;
  auto hit = [](const Vector3& p, float impulse, const Vector3& n) {
    CarContact c;
    c.localPosition = p;
    c.localNormal = n;
    c.impulse = impulse;
    return std::vector<CarContact>{c};
  };
  // The hits are chosen for different states: the door and the rear bumper unlock, the front
  // bumper, with 11 against a release value of 10, comes off, and the hood is left to swing.
  car.leftDoor->OnContacts(hit({-0.95f, 0.6f, -0.1f}, 10 * m, {1, 0, 0}));
  car.FindPart("bumper_r")->OnContacts(hit({0, 0.4f, -2.3f}, 6 * m, {0, 0, 1}));
  car.FindPart("bumper_f")->OnContacts(hit({0.5f, 0.4f, 2.3f}, 11 * m, {0, 0, -1}));
  car.hood->OnContacts(hit({0, 0.86f, 1.45f}, 8 * m, {0, -1, 0}));
  car.bodyCrashMesh->ApplyContacts(hit({0.3f, 0.5f, 2.2f}, 20 * m, {0, 0, -1}), {});
  for (int step = 0; step < 150; ++step) {
    // Set anew before each step, so the car's motion is the same script whatever the parts do to
    // it. The speed rises from 8 to 22.9 m/s over the 150 steps.
    car.Body().linearVelocity = {0, 0.5f * std::sin(float(step) * 0.2f), 8.0f + 0.1f * float(step)};
    car.leftDoor->body.torque.y += 30.0f * std::cos(float(step) * 0.05f);
    // The order counts: the bodies move first, their callbacks run next, and only then are the
    // parts updated and checked for breaking off. Another order would give other bits.
    world.Step(0.01f);
    world.RunBodyCallbacks();
    car.UpdateParts(0.01f);
    car.CheckPartsBreakOff();
  }
  std::vector<uint32_t> bits;
  // Keeps the exact bits of each float, so even a difference in the last place or the sign of a
  // zero changes the hash.
  auto put = [&](float f) { bits.push_back(std::bit_cast<uint32_t>(f)); };
  // The order in which values are added is part of the result; moving or adding one changes the
  // golden hash though the simulation stays the same.
  for (const auto& part : car.Parts()) {
    bits.push_back(uint32_t(part->state));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) put(part->node->local.m[i][j]);
    for (int a = 0; a < 3; ++a) {
      put(part->body.linearVelocity[a]);
      put(part->body.angularVelocity[a]);
      put(part->angles[a]);
      put(part->rates[a]);
    }
  }
  put(car.hood->opening);
  put(car.hood->openingRate);
  for (const auto& sub : car.bodyCrashMesh->subMeshes)
    for (const CrashVertex& v : sub.vertices) bits.push_back(uint32_t(v.crush));
  return bits;
}

// Pinned across builds: the sanitizer and the optimised builds give this
// same value. A deliberate change of the parts' or the physics' results
// updates it in the same commit, saying why.
TEST_F(DemoCarParts, PartsResultsMatchTheirGoldenHash) {
  MakeParts();
  const std::vector<uint32_t> bits = PartsBits(*car, world, *panels);
  uint32_t crc = 0;
  EXPECT_EQ(Crc32Update(bits.data(), bits.size() * sizeof bits[0], &crc), 0x2E8D534Eu) << "demo parts after 150 steps";
}

TEST_F(DemoCarParts, MirrorHangsOnItsDoorAndSwingsWithIt) {
  MakeParts();
  CarPart& mirror = Part("mirror_l");
  CarPanel& door = *car->leftDoor;
  // Taken from the rest poses in car coordinates. The mirror is rigid on its door, so the distance
  // between their world positions must still be the same after the swing.
  const float apart = (mirror.restInCar.Translation() - door.restInCar.Translation()).Length();
  door.OnContacts(std::vector<CarContact>{Hit({-0.95f, 0.6f, -0.1f}, 10 * Mass())});
  ASSERT_GT(Swing(door, 3.0f, 30), 0.5f);
  // Carries the door's new pose down to the mirror, whose world matrix is read below.
  SceneNode::UpdateWorldTransforms(*door.node);
  const Matrix4& d = door.node->world;
  const Matrix4& m = mirror.node->world;
  EXPECT_NEAR((m.Translation() - d.Translation()).Length(), apart, 1e-4f);
  EXPECT_NEAR((m.Row(0) - d.Row(0)).Length(), 0.0f, 1e-4f);
  // In car coordinates the mirror is where the open door carries it, and
  // a hit there reaches it.
  const Vector3 place = mirror.NodeInCar().Translation();
  EXPECT_GT((place - mirror.restInCar.Translation()).Length(), 0.03f);
  std::vector<CarContact> gathered;
  // The hit is placed on the mirror's present origin, not its rest place, so in the mirror's frame
  // it must come out at zero.
  mirror.GatherContacts(std::vector<CarContact>{Hit(place, 0.5f * Mass())}, gathered);
  ASSERT_EQ(gathered.size(), 1u);
  EXPECT_NEAR(gathered[0].localPosition.Length(), 0.0f, 1e-4f);
}

TEST_F(DemoCarParts, ResetPoseBringsMovingPartsBackToRestWithoutReattaching) {
  MakeParts();
  CarPart& bumper = Part("bumper_r");
  CarHingedPart& hood = *car->hood;
  CarPanel& door = *car->leftDoor;
  bumper.OnContacts(std::vector<CarContact>{Hit({0, 0.4f, -2.3f}, 8 * Mass())});
  hood.OnContacts(std::vector<CarContact>{Hit({0, 0.86f, 1.45f}, 8 * Mass())});
  door.OnContacts(std::vector<CarContact>{Hit({-0.95f, 0.6f, -0.1f}, 10 * Mass())});
  // These asserts make sure that door, hood and bumper have really left their rest poses;
  // otherwise the reset would have nothing to undo.
  ASSERT_GT(Swing(door, 3.0f, 20), 0.3f);
  // At speed the hood lifts.
  car->Body().linearVelocity = {0, 0, 40};
  for (int i = 0; i < 20; ++i) car->UpdateParts(0.01f);
  ASSERT_GT(hood.opening, 0.1f);
  ASSERT_GT(bumper.angles.Length(), 0.01f);
  // The car is put somewhere else, as a respawn does.
  car->Body().SetPosition({10, 2, -5});
  // Called after the car has moved, because an unlocked door's body is placed from the car's
  // present position.
  for (const auto& part : car->Parts()) part->ResetPose();
  EXPECT_EQ(bumper.node->local, bumper.restPose);
  EXPECT_EQ(bumper.angles, Vector3());
  EXPECT_EQ(hood.node->local, hood.restPose);
  EXPECT_EQ(hood.opening, 0.0f);
  EXPECT_EQ(hood.openingRate, 0.0f);
  // The door stays hinged, closed at the car's new place and still.
  EXPECT_EQ(door.state, kPartUnlocked);
  // The door's body is in world coordinates. The car was moved without being turned, so the
  // expected place is simply the rest position plus the shift.
  EXPECT_NEAR((door.body.Position() - (door.restInCar.Translation() + Vector3(10, 2, -5))).Length(), 0.0f, 1e-5f);
  EXPECT_EQ(door.body.angularVelocity, Vector3());
  EXPECT_EQ(door.node->local.Translation(), door.body.Position());
  // Holds for every part, including those that were never hit.
  for (const auto& part : car->Parts()) EXPECT_EQ(part->ownLink.moved, 1);
}

}  // namespace
}  // namespace vv
