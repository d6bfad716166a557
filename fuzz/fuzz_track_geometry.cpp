// The track geometry file and the vertex-colour file, from bytes: what the
// reader accepts must name only records that exist and ranges inside their
// streams, must write back to bytes that read the same, and must resolve
// its vertex colours against a table made of the same bytes without
// touching anything outside a vertex.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "world/TrackGeometryFile.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint32_t> table;
  std::string error;
  const bool tableOk = vv::ReadVertexColorTable(data, size, table, error);
  Check(tableOk == (size % 4 == 0));

  vv::TrackGeometryFile file;
  if (!vv::ReadTrackGeometryFile(data, size, file, error)) {
    Check(!error.empty());
    return 0;
  }
  for (const vv::GeometrySurfaceRecord& s : file.surfaces) {
    Check(size_t(s.material) < file.materials.size());
    for (const vv::GeometryStreamRef& r : s.refs) Check(size_t(r.stream) < file.streams.size());
  }
  for (const vv::GeometryBatchRecord& b : file.batches) Check(size_t(b.surface) < file.surfaces.size());
  for (const vv::GeometryInstanceRecord& r : file.instances) Check(r.models.size() <= 3);

  const std::vector<uint8_t> again = vv::WriteTrackGeometryFile(file);
  vv::TrackGeometryFile reread;
  Check(vv::ReadTrackGeometryFile(again.data(), again.size(), reread, error));
  Check(vv::WriteTrackGeometryFile(reread) == again);

  for (vv::GeometryStreamRecord& s : file.streams) vv::ResolveVertexColours(s, tableOk ? &table : nullptr, error);
  return 0;
}
