/*
 * Turns Lua camera tables into Camera objects. Construction runs the camera script and the
 * template script in separate states; loading then appends a default camera, selects it and reads
 * the matching table over it. Both sources meet in ReadCameraTable, which checks and builds on a
 * separate camera and swaps it in only when everything has read. The current index and the
 * builder's current camera carry the selection between calls, so a camera must be added and
 * selected before it is read.
 */
#include "camera/CameraSet.h"

#include <cmath>

#include "camera/CameraTracker.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "script/RawTableReader.h"

namespace vv {

namespace {

std::unique_ptr<ScriptState> RunCameraFile(const std::string& fileName) {
  std::unique_ptr<ScriptState> script(new ScriptState("unnamed"));
  lua_State* L = script->State();
  const int top = lua_gettop(L);
  if (FileExists(fileName.c_str(), 0)) {
    script->RunFile(fileName.c_str(), 0);
  } else {
    // A missing file gets an empty Cameras table, so GetCameraCount finds length 0 and Load makes
    // no cameras.
    lua_newtable(L);
    lua_setglobal(L, "Cameras");
  }
  lua_settop(L, top);
  return script;
}

}  // namespace

// The name is copied, not moved, because RunCameraFile reads the same parameter in this argument
// list and C++ leaves the order of the arguments unspecified.
CameraSet::CameraSet(std::string fileName, Cameras& output)
    : CameraSet(fileName, output, RunCameraFile(fileName)) {}

CameraSet::CameraSet(std::string fileName, Cameras& output, std::unique_ptr<ScriptState> cameraScript)
    : cameraScript_(std::move(cameraScript)), output_(output), fileName_(std::move(fileName)) {
  templateScript_.RunFile(kCameraTemplatesFile, 0);
  ReadTemplates();
}

void CameraSet::ReadTemplates() {
  lua_State* T = templateScript_.State();
  RawTableReader raw{T};
  const int templates = raw.Global("Templates");
  const size_t count = raw.Length(templates);
  // Sized up front so that names keep their template's position: an entry without a string Name
  // stays empty instead of shifting those after it.
  templateNames_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const int entry = raw.Index(templates, int(i) + 1);
    const int name = raw.Field(entry, "Name");
    if (lua_type(T, name) == LUA_TSTRING) templateNames_[i] = lua_tostring(T, name);
    lua_settop(T, entry - 1);
  }
  lua_settop(T, templates - 1);
}

void CameraSet::SelectCamera(int32_t i) {
  currentIndex_ = i;
  // The raw pointer outlasts growth of output_, since a vector moves its unique_ptrs and leaves
  // the cameras where they are. An index outside the array makes at throw.
  SetCurrentCamera(output_.at(size_t(i)).get());
}

int32_t CameraSet::GetCameraCount() const {
  RawTableReader raw{cameraScript_->State()};
  const int cameras = raw.Global("Cameras");
  const size_t count = raw.Length(cameras);
  lua_settop(raw.L, cameras - 1);
  return int32_t(std::min<size_t>(count, INT32_MAX));
}

int32_t CameraSet::AddCamera() {
  output_.emplace_back(new Camera);
  return int32_t(output_.size() - 1);
}

void CameraSet::ReadCamera() {
  lua_State* L = cameraScript_->State();
  RawTableReader raw{L};
  const int cameras = raw.Global("Cameras");
  const int entry = raw.Index(cameras, currentIndex_ + 1);
  std::string error;
  std::unique_ptr<Camera>& slot = output_.at(size_t(currentIndex_));
  const bool ok = ReadCameraTable(L, entry, slot, error);
  lua_settop(L, cameras - 1);
  SetCurrentCamera(slot.get());
  if (!ok) FatalError("%s: camera %d: %s", fileName_.c_str(), int(currentIndex_), error.c_str());
}

int32_t CameraSet::AddCameraFromTemplate(int32_t t) {
  const int32_t index = AddCamera();
  SelectCamera(index);
  lua_State* T = templateScript_.State();
  RawTableReader raw{T};
  const int templates = raw.Global("Templates");
  const int entry = raw.Index(templates, t + 1);
  const int table = raw.Field(entry, "Camera");
  std::string error;
  std::unique_ptr<Camera>& slot = output_[size_t(index)];
  const bool ok = ReadCameraTable(T, table, slot, error);
  int positionType = 0, targetType = 0;
  const int convert = raw.Field(entry, "ConvertTo");
  const bool converts = raw.IsTable(convert);
  if (converts) {
    positionType = raw.Int(convert, "PositionType");
    targetType = raw.Int(convert, "TargetType");
  }
  // Presence is tested apart from the value, so a type that ConvertTo leaves out stays as the
  // Camera table gave it.
  const bool hasPosition = converts && !lua_isnil(T, raw.Field(convert, "PositionType"));
  const bool hasTarget = converts && !lua_isnil(T, raw.Field(convert, "TargetType"));
  lua_settop(T, templates - 1);
  SetCurrentCamera(slot.get());
  if (!ok) FatalError("%s: template %d: %s", kCameraTemplatesFile, int(t), error.c_str());
  if (hasPosition && !ConvertPositionType(positionType))
    FatalError("%s: template %d: ConvertTo.PositionType %d is not a valid type", kCameraTemplatesFile, int(t), positionType);
  if (hasTarget && !ConvertTargetType(targetType))
    FatalError("%s: template %d: ConvertTo.TargetType %d is not a valid type", kCameraTemplatesFile, int(t), targetType);
  return index;
}

void CameraSet::Load() {
  const int32_t count = GetCameraCount();
  output_.clear();
  output_.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    // output_ was cleared, so AddCamera returns i and Cameras[i + 1] lands in output_[i].
    SelectCamera(AddCamera());
    ReadCamera();
  }
}

namespace {

bool Refuse(std::string& error, const std::string& why) {
  error = why;
  return false;
}

// A number key when present, else the default; a value that is not finite
// is refused.
bool OptionalNumber(const RawTableReader& raw, int table, const char* key, float& value, std::string& error) {
  const int slot = raw.Field(table, key);
  // Only a real Lua number counts: a string such as "5" leaves the default. A double beyond
  // float's range turns infinite here and is refused below.
  if (lua_type(raw.L, slot) == LUA_TNUMBER) value = float(lua_tonumber(raw.L, slot));
  lua_settop(raw.L, slot - 1);
  if (!std::isfinite(value)) return Refuse(error, std::string(key) + " is not finite");
  return true;
}

}  // namespace

bool CameraSet::ReadCameraTable(lua_State* L, int table, std::unique_ptr<Camera>& camera, std::string& error) {
  // The table argument must be an absolute slot, because values are pushed above it while it is
  // still in use. Each lookup ends by cutting the stack back to top.
  const int top = lua_gettop(L);
  RawTableReader raw{L};
  if (!raw.IsTable(table)) return Refuse(error, "the entry is not a table");
  CameraParams p;
  p.animationType = raw.Int(table, "AnimationType");
  p.positionType = raw.Int(table, "PositionType");
  p.targetType = raw.Int(table, "TargetType");
  p.zoomType = raw.Int(table, "ZoomType");
  {
    const int slot = raw.Field(table, "TrackerType");
    p.trackerType = lua_isnil(L, slot) ? 1 : raw.Int(table, "TrackerType");
    lua_settop(L, top);
  }
  // Only these give a camera that can run: the tracker aims at the target
  // unless it is a basic one placing an attached camera.
  auto bad = [&](const char* key, int type) { return Refuse(error, std::string(key) + " " + std::to_string(type) + " is not a valid type"); };
  if (p.animationType < 1 || p.animationType > 3) return bad("AnimationType", p.animationType);
  if (p.positionType < 1 || p.positionType > 4) return bad("PositionType", p.positionType);
  if (p.targetType != -1 && (p.targetType < 1 || p.targetType > 2)) return bad("TargetType", p.targetType);
  if (p.zoomType < 1 || p.zoomType > 2) return bad("ZoomType", p.zoomType);
  if (p.trackerType < 1 || p.trackerType > 2) return bad("TrackerType", p.trackerType);
  // The range checks have passed, so positionType < 3 means 1 or 2. TargetType -1 with
  // PositionType 3 and TrackerType 1 passes; with PositionType 2 it is refused.
  if (p.targetType == -1 && (p.trackerType != 1 || p.positionType < 3))
    return Refuse(error, "TargetType -1 needs PositionType 3 or 4 and TrackerType 1");

  if (!OptionalNumber(raw, table, "NearClipping", p.nearClipping, error) ||
      !OptionalNumber(raw, table, "FarClipping", p.farClipping, error) ||
      !OptionalNumber(raw, table, "MinDisplayTime", p.minDisplayTime, error) ||
      !OptionalNumber(raw, table, "MaxDisplayTime", p.maxDisplayTime, error))
    return false;
  {
    const int slot = raw.Field(table, "LodLevel");
    p.lodLevel = lua_isnil(L, slot) ? (p.positionType == 3 ? 2 : 1) : raw.Int(table, "LodLevel");
    lua_settop(L, top);
  }
  const int positions = raw.Field(table, "PositionFrames");
  // The length of PositionFrames is the frame count handed to all four frame readers, animation,
  // target and zoom included.
  const size_t length = raw.Length(positions);
  lua_settop(L, top);
  if (length > size_t(INT32_MAX)) return Refuse(error, "PositionFrames is too long");
  const int32_t n = int32_t(length);

  std::unique_ptr<Camera> built(new Camera);
  Camera* const previous = GetCurrentCamera();
  // The calls below get the builder rather than a camera, so the new one must be current from here
  // until FinishCamera.
  SetCurrentCamera(built.get());
  built->complete = false;
  SetCameraParams(p);
  auto read = [&](const char* key, auto reader, int type) {
    const int slot = raw.Field(table, key);
    const bool ok = reader(*this, L, slot, n, type, error);
    lua_settop(L, top);
    return ok;
  };
  // The chain stops at the first failure, so no later reader can overwrite its reason.
  bool ok = read("AnimationFrames", AnimationComponent::Read, p.animationType) &&
            read("PositionFrames", PositionComponent::Read, p.positionType) &&
            (p.targetType == -1 || read("TargetFrames", TargetComponent::Read, p.targetType)) &&
            read("ZoomFrames", ZoomComponent::Read, p.zoomType);
  if (ok) {
    const int data = raw.Field(table, "TrackerData");
    ok = CameraTracker::ReadData(*this, L, data, p.trackerType, error);
    lua_settop(L, top);
  }
  if (ok) {
    const int area = raw.Field(table, "Area");
    if (!lua_isnil(L, area)) ok = AreaComponent::Read(*this, L, area, error);
    lua_settop(L, top);
  }
  if (ok && !built->CanRun()) ok = Refuse(error, "the camera lacks a component it needs");
  if (!ok) {
    // The built camera is destroyed on return, so the current pointer must go back to the previous
    // one first.
    SetCurrentCamera(previous);
    return false;
  }
  FinishCamera();
  // The move destroys the camera that was in the slot. The current pointer already names the new
  // one, whose address the move does not change.
  camera = std::move(built);
  return true;
}

}  // namespace vv
