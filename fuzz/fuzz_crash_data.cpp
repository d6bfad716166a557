// Parses bytes as a car's "crash.dat". Whatever the parser accepts has
// whole vertices in every block and writes back to the same bytes; its
// entries then become crash meshes over surfaces of the blocks' stride,
// which are dented, measured and reset. Each entry is also matched, as the
// car does, against a fixed node of two surfaces (3 vertices of the built
// models' 36-byte layout, 2 of position and normal only) and, when it fits,
// dents that node.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "car/CrashDataFile.h"
#include "car/CrashMesh.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"
#include "render/VertexFormat.h"

namespace {

// Dents the level's surfaces with the entry, which must fit them.
void Dent(vv::CrashFileEntry entry, vv::MeshLod& level) {
  vv::SceneNode node;
  vv::CrashTunables t;
  t.momentum[0] = 1.0f;
  t.momentum[1] = 10.0f;
  t.volume[0] = 0.3f;
  t.volume[1] = 0.9f;
  t.nominal = 5.0f;
  vv::CrashMesh mesh(node, level, t);
  mesh.Load(std::move(entry));
  vv::CarContact contacts[2];
  for (int k = 0; k < 2; ++k) {
    contacts[k].impulse = 4.0f + 40.0f * float(k);
    contacts[k].localNormal = {0, 0, 1};
  }
  if (const vv::CrashVertex* v = mesh.FindNearestVertex({})) contacts[1].localPosition = v->RestPosition();
  for (int pass = 0; pass < 3; ++pass) mesh.ApplyContacts(contacts, {});
  for (const auto& sub : mesh.subMeshes)
    for (const auto& v : sub.vertices)
      if (v.crush < 0 || v.crush > vv::kCrashFull) std::abort();
  vv::CrashBounds bounds;
  mesh.GetBounds(bounds);
  mesh.Reset();
}

void DentOwnSurfaces(vv::CrashFileEntry entry) {
  vv::MeshLod level;
  std::deque<vv::SurfaceRecord> surfaces;
  for (const auto& s : entry.subMeshes) {
    vv::SurfaceRecord& r = surfaces.emplace_back();
    r.vertexCount = uint32_t(s.vertices.size());
    r.vertexStride = s.vertices.empty() ? 24 : uint32_t(s.vertexBlock.size() / s.vertices.size());
    r.vertexFormat = vv::kFvfXyz | vv::kFvfNormal | (r.vertexStride >= 28 ? uint32_t(vv::kFvfDiffuse) : 0u);
    level.surfaces.push_back(&r);
  }
  Dent(std::move(entry), level);
}

void DentFixedNode(vv::CrashFileEntry entry) {
  vv::SurfaceRecord surfaces[2];
  surfaces[0].vertexCount = 3;
  surfaces[0].vertexStride = 36;
  surfaces[0].vertexFormat = vv::kFvfXyz | vv::kFvfNormal | vv::kFvfDiffuse | vv::FvfTex(1);
  surfaces[1].vertexCount = 2;
  surfaces[1].vertexStride = 24;
  surfaces[1].vertexFormat = vv::kFvfXyz | vv::kFvfNormal;
  vv::MeshLod level;
  level.surfaces = {&surfaces[0], &surfaces[1]};
  std::string error;
  if (!vv::CrashEntryFitsLevel(entry, level, error)) {
    if (error.empty()) std::abort();
    return;
  }
  Dent(std::move(entry), level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::CrashDataFile file;
  std::string error;
  if (!vv::ParseCrashDataFile(data, size, file, error)) return 0;
  for (const auto& e : file.entries)
    for (const auto& s : e.subMeshes)
      if (!s.vertices.empty() && s.vertexBlock.size() % s.vertices.size() != 0) std::abort();
  const std::vector<uint8_t> bytes = vv::WriteCrashDataFile(file);
  if (bytes != std::vector<uint8_t>(data, data + size)) std::abort();
  for (auto& e : file.entries) {
    DentFixedNode(e);
    DentOwnSurfaces(std::move(e));
  }
  return 0;
}
