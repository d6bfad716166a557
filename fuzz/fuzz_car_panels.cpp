// Runs bytes as a car's "panels.ini" and reads every table the demo car's
// parts and body read, as the car's load does: a table may be refused with
// a fatal message, but what is taken is finite, a mass and nominal above 0
// and two crash momentum values that differ (they are divided by).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "FuzzDataFile.h"
#include "car/CarPanelsFile.h"
#include "car/CarPart.h"
#include "script/ScriptState.h"

namespace {

constexpr const char* kPath = "data/cars/car01/panels.ini";
constexpr float kCarMass = 1200.0f;

// A comparison such as `> 0` lets infinity through, so the callers pair their range checks with
// this one, which stops on infinity and on NaN.
void RequireFinite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The seed's "body" has no Mass, unlike the two parts. Its "bumper_f" carries one joint, so the
  // joint loop below has values to check from the first run.
  vv::fuzz::InitDataFileTarget(
      argc, argv, "car-panels",
      "body = { CrashMomentum = { 1.5, 12 }, CrashVolume = { 0.3, 0.9 }, CrashNominal = 60 }\n"
      "hood = { Mass = 14, CrashMomentum = { 1.5, 10 }, CrashVolume = { 0.25, 0.7 }, CrashNominal = 40,\n"
      "  UnlockMomentum = { 6, 12 }, ReleaseMomentum = 30, MaxAngle = 70, OrientationAngle = 0 }\n"
      "bumper_f = { Mass = 8, CrashMomentum = { 1, 8 }, CrashVolume = { 0.3, 0.8 }, CrashNominal = 30,\n"
      "  UnlockMomentum = { 4, 8 }, ReleaseMomentum = 10, Parent = \"hood\",\n"
      "  Joints = { { Position = \"bumper_f_anchor\", MinAngle = { -15, -20, -10 }, MaxAngle = { 15, 20, 10 },\n"
      "    RestAngle = { 0, 10, 0 }, Stiffness = { 0.4, 0.4, 0.4 } } } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  // A refused table ends the run at once, so the parts after it are not read. The handler takes
  // only Fatal; a failed check calls std::abort, which is no exception and still stops the
  // process.
  try {
    vv::ScriptState panels("unnamed");
    panels.RunFile(kPath, 0);
    vv::PartThresholds body;
    // The body is read with false where the parts pass true, and its mass is not checked
    // afterwards.
    vv::ReadPartThresholds(panels, "body", kCarMass, false, body);
    // Written as a negated comparison so that NaN fails too: NaN > 0 is false, and the negation
    // aborts.
    if (!(body.crash.nominal > 0.0f)) std::abort();
    RequireFinite({body.crash.momentum[0], body.crash.momentum[1], body.crash.volume[0], body.crash.volume[1],
                   body.crash.nominal});
    for (const char* name : {"hood", "trunk", "door_l", "door_r", "bumper_f", "bumper_r", "mirror_l", "exhaust_1"}) {
      // Declared inside the loop so that no value of the previous part can stand in for one this
      // part's table leaves out.
      vv::PartThresholds t;
      vv::ReadPartThresholds(panels, name, kCarMass, true, t);
      // Momentum { 1.5, 10 } passes and { 5, 5 } aborts. NaN differs from everything, itself
      // included, so it passes the last test and is left to RequireFinite below.
      if (!(t.mass > 0.0f) || !(t.crash.nominal > 0.0f) || !(t.crash.momentum[0] != t.crash.momentum[1]))
        std::abort();
      RequireFinite({t.mass, t.crash.momentum[0], t.crash.momentum[1], t.crash.volume[0], t.crash.volume[1],
                     t.crash.nominal, t.unlockMomentum[0], t.unlockMomentum[1], t.releaseMomentum});
      const vv::PartTableSpec table = vv::ReadPartTable(panels, name);
      for (const vv::PartJointSpec& j : table.joints)
        for (const auto* v : {&j.minAngle, &j.maxAngle, &j.restAngle, &j.stiffness})
          RequireFinite({(*v)[0], (*v)[1], (*v)[2]});
      const vv::PartHingeSpec hinge = vv::ReadPartHinge(panels, name);
      RequireFinite({hinge.maxAngle, hinge.orientationAngle});
    }
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
