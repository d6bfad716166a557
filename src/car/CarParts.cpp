// The car's side of its parts and crash meshes: making a part of the right
// kind from a model node, giving the body and the parts their dents from
// "crash.dat", and the per-step and repair passes over the parts.

#include <strings.h>

#include "car/Car.h"
#include "car/CarPart.h"
#include "car/CrashDataFile.h"
#include "car/CrashMesh.h"
#include "car/LoadingProgress.h"
#include "core/FatalError.h"
#include "core/DataNotice.h"
#include "core/File.h"
#include "render/SceneNode.h"

namespace vv {

namespace {

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

MeshLod* FirstLevel(SceneNode& node) {
  if (node.type != kNodeMesh) return nullptr;
  const LodTable& lod = static_cast<MeshNode&>(node).lod;
  return lod.count > 0 ? lod.entries[0].level : nullptr;
}

}  // namespace

CarPart& Car::CreatePart(SceneNode& node, ScriptState& panels) {
  const std::string& name = node.name;
  std::unique_ptr<CarPart> part;
  if (strncasecmp(name.c_str(), "door_", 5) == 0) {
    const bool right = Same(name, "door_r");
    auto door = std::make_unique<CarPanel>(node, *this, panels, right);
    (right ? rightDoor : leftDoor) = door.get();
    part = std::move(door);
  } else if (Same(name, "trunk")) {
    auto hinged = std::make_unique<CarHingedPart>(node, *this, panels, false);
    trunk = hinged.get();
    part = std::move(hinged);
  } else if (Same(name, "hood") || Same(name, "hood_1")) {
    auto hinged = std::make_unique<CarHingedPart>(node, *this, panels, true);
    hood = hinged.get();
    part = std::move(hinged);
  } else {
    part = CarPart::Create(node, *this, panels);
  }
  CarPart& made = *part;
  AddPart(std::move(part));
  return made;
}

bool Car::AttachCrashData(CrashDataFile& file, ScriptState& panels, std::string& error) {
  for (CrashFileEntry& entry : file.entries) {
    if (entry.subMeshes.empty()) continue;
    // The body's entry, or the part whose first or second node the entry
    // names (the whole name, without its suffix, in any case).
    SceneNode* node = nullptr;
    std::unique_ptr<CrashMesh>* slot = nullptr;
    const char* table = "body";
    if (Same(entry.name, kBodyCrashName)) {
      node = bodyNode;
      slot = &bodyCrashMesh;
    } else {
      const std::string base = entry.name.substr(0, entry.name.size() - kCrashNameSuffixLength);
      for (const auto& part : parts_) {
        SceneNode* nodes[2] = {part->node, part->secondNode};
        for (int k = 0; k < 2 && !node; ++k) {
          if (nodes[k] && Same(nodes[k]->name, base.c_str())) {
            node = nodes[k];
            slot = &part->crashMeshes[k];
            table = nodes[k]->name.c_str();
          }
        }
        if (node) break;
      }
    }
    // An entry for a node this car does not have: its data is skipped.
    if (!node) continue;
    MeshLod* level = FirstLevel(*node);
    if (!level) {
      error = "entry " + entry.name + ": node " + node->name + " has no mesh";
      return false;
    }
    if (!CrashEntryFitsLevel(entry, *level, error)) return false;
    PartThresholds t;
    ReadPartThresholds(panels, table, physics_.mass, false, t);
    auto mesh = std::make_unique<CrashMesh>(*node, *level, t.crash);
    mesh->Load(std::move(entry));
    *slot = std::move(mesh);
  }
  return true;
}

void Car::LoadCrashData(const char* path, ScriptState& panels) {
  if (!OptionalDataFile(path, "the car's panels do not dent")) return;
  const std::vector<uint8_t> bytes = ReadRequiredFile(path, kOpenRead | kOpenBinary);
  CrashDataFile file;
  std::string error;
  if (!ParseCrashDataFile(bytes.data(), bytes.size(), file, error) || !AttachCrashData(file, panels, error))
    FatalError("Invalid crash file<%s>: %s", path, error.c_str());
}

void Car::ResetParts(LoadingProgress* progress) {
  totalDamage = 0.0f;
  for (const auto& part : parts_) {
    part->Reset(visualLink);
    if (progress) progress->Redraw();
  }
  if (bodyCrashMesh) bodyCrashMesh->Reset();
}

void Car::UpdateParts(float dt) {
  if (!world_) return;
  for (const auto& part : parts_) part->Update(*world_, dt);
}

void Car::CheckPartsBreakOff() {
  if (trunk) trunk->CheckBreakOff();
  if (hood) hood->CheckBreakOff();
}

}  // namespace vv
