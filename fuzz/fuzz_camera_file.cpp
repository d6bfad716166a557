// Runs the bytes as a camera file and loads it through a camera set: every
// table read, checked and built or refused. A refused camera reaches the
// fatal handler, which this target turns into an exception; the cameras
// that were read are then run for a few updates.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
#include "camera/CameraContext.h"
#include "camera/CameraSet.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "physics/RigidBody.h"
#include "render/CameraNode.h"

namespace {

// The tables the trackers and the head camera map.
constexpr const char* kDatabase = R"(Data = { Camera = {
  FixedHead = { ["Location Scale X"] = float(0.024) },
  CarCameraTracker = { ["spring coef"] = float(0.1) },
  CameraDamageShake = { ["min input"] = float(20) },
} })";

constexpr const char* kTemplates =
    "Templates = { { Name = \"Chase\", Camera = { AnimationType = 1, PositionType = 2, TargetType = 2, "
    "ZoomType = 1 } } }";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vv::fuzz::ThrowOnFatal();
  vv::DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!vv::ParsePropertyDbSource(kDatabase, &root, &error) || !vv::WritePropertyDb(root, &bytes, &error) ||
      !vv::LoadPropertyDbImage(bytes, &error))
    std::abort();
  // The templates file is read from the current folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velvane-fuzz-camera-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "data/scripts");
  std::ofstream(dir / vv::kCameraTemplatesFile) << kTemplates;
  std::filesystem::current_path(dir);
  // The scratch folder goes with the process.
  static const std::filesystem::path scratch = dir;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<vv::ScriptState> script(new vv::ScriptState("unnamed"));
  vv::fuzz::RunDataChunk(*script, data, size, "cameras");
  vv::CameraNode node;
  vv::RigidBody car, other;
  vv::CameraContext context{&node, nullptr, &other, &car};
  vv::CameraContext::Install(&context);
  vv::CameraSet::Cameras cameras;
  {
    vv::CameraSet set("cameras", cameras, std::move(script));
    if (set.GetCameraCount() > 256) {  // keeps each run short
      vv::CameraContext::Install(nullptr);
      return 0;
    }
    try {
      set.Load();
    } catch (const vv::fuzz::Fatal&) {
    }
  }
  for (auto& camera : cameras) {
    if (!camera->complete) continue;
    if (!camera->CanRun()) std::abort();  // a finished camera always runs
    std::unique_ptr<vv::Camera> running = camera->Clone();
    running->Activate(&node, &car, &other);
    for (int i = 0; i < 12; ++i) {
      car.SetPosition({float(i), 0.0f, float(2 * i)});
      if (i == 10) running->tracker->Shake(35.0f);
      running->Update(0.01f);
    }
  }
  vv::CameraContext::Install(nullptr);
  return 0;
}
