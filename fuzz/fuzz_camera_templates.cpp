// Runs bytes as the camera templates "data/scripts/cameratemplates.qed"
// and makes a camera from each template of a set, as a camera set's user
// does; the cameras that are complete are then run for a few updates. A
// refused template reaches the fatal message naming the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzDataFile.h"
#include "camera/CameraContext.h"
#include "camera/CameraSet.h"
#include "physics/RigidBody.h"
#include "render/CameraNode.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::EnterScratchGameFolder("camera-templates");
  // The tables the car tracker and the head camera map.
  vv::fuzz::LoadDatabaseSource(
      "Data = { Camera = { FixedHead = { [\"Location Scale X\"] = float(0.024) },"
      " CarCameraTracker = { [\"spring coef\"] = float(0.1) }, CameraDamageShake = { [\"min input\"] = float(20) } } }");
  vv::fuzz::WriteSeedText(*argc, *argv,
                          "Templates = { { Name = 'Chase', Camera = { AnimationType = 1, PositionType = 2,\n"
                          "  TargetType = 2, ZoomType = 1, TrackerType = 2, PositionFrames = { { Offset = { 0, 2, -6 } } },\n"
                          "  TargetFrames = { { Offset = { 0, 1, 0 } } }, ZoomFrames = { { FOV = 70 } },\n"
                          "  TrackerData = { Stiffness = { 0.25, 0.25, 0 } } },\n"
                          "  ConvertTo = { PositionType = 3, TargetType = -1 } } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile(vv::kCameraTemplatesFile, data, size)) return 0;
  vv::CameraNode node;
  vv::RigidBody car, other;
  vv::CameraContext context{&node, nullptr, &other, &car};
  vv::CameraContext::Install(&context);
  vv::CameraSet::Cameras cameras;
  try {
    vv::CameraSet set("none.ini", cameras);
    for (int32_t t = 0; t < set.GetTemplateCount() && t < 16; ++t) set.AddCameraFromTemplate(t);
  } catch (const vv::fuzz::Fatal&) {
  }
  for (auto& camera : cameras) {
    if (!camera || !camera->complete) continue;
    std::unique_ptr<vv::Camera> running = camera->Clone();
    running->Activate(&node, &car, &other);
    for (int i = 0; i < 6; ++i) {
      car.SetPosition({float(i), 0.0f, float(2 * i)});
      running->Update(0.01f);
    }
  }
  vv::CameraContext::Install(nullptr);
  return 0;
}
