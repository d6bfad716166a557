#pragma once

// Turns one camera file (a data file whose global `Cameras` lists camera
// tables) into cameras in the caller's array. A set lives for one load:
// constructed, Load, destroyed; the cameras stay with the caller. It also
// knows the named camera templates of "data/scripts/cameratemplates.qed".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/Camera.h"
#include "camera/CameraBuilder.h"
#include "script/ScriptState.h"

namespace vv {

inline constexpr const char* kCameraTemplatesFile = "data/scripts/cameratemplates.qed";

class CameraSet : public CameraBuilder {
 public:
  using Cameras = std::vector<std::unique_ptr<Camera>>;

  // Runs the camera file (a missing one has no cameras) and the templates
  // file (which must exist) in states of their own.
  CameraSet(std::string fileName, Cameras& output);
  // The same with the camera file already run in `cameraScript`.
  CameraSet(std::string fileName, Cameras& output, std::unique_ptr<ScriptState> cameraScript);

  int32_t GetCurrentIndex() const { return currentIndex_; }
  void SelectCamera(int32_t i);
  // The entries of `Cameras`.
  int32_t GetCameraCount() const;
  // Appends a default camera; its index.
  int32_t AddCamera();
  // Reads `Cameras`[current + 1] into the current camera; a camera table
  // that cannot give a running camera is fatal, naming the file and index.
  void ReadCamera();
  // Replaces the output with every camera of the file.
  void Load();

  // Appends a camera read from `Templates`[t + 1].Camera and converted to
  // the types its ConvertTo names, selects it and returns its index; a
  // template that cannot give a running camera is fatal.
  int32_t AddCameraFromTemplate(int32_t t);

  int32_t GetTemplateCount() const { return int32_t(templateNames_.size()); }
  const std::string& GetTemplateName(int32_t i) const { return templateNames_.at(size_t(i)); }

  // The parse-and-build step of one camera table (the slot `table` of L):
  // the types are checked first, then the components are built onto a
  // camera of its own, which replaces `camera` (and becomes the current
  // camera) only when all of it reads. False with the reason, `camera` and
  // the current camera untouched, otherwise.
  bool ReadCameraTable(lua_State* L, int table, std::unique_ptr<Camera>& camera, std::string& error);

 private:
  std::unique_ptr<ScriptState> cameraScript_;
  ScriptState templateScript_{"unnamed"};
  Cameras& output_;
  std::string fileName_;
  int32_t currentIndex_ = 0;
  std::vector<std::string> templateNames_;

  void ReadTemplates();
};

}  // namespace vv
