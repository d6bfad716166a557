#pragma once

// The stage's static geometry file "geometry/track_geom.w32" and the
// weather's vertex-colour file "lighting/vertexcolors_w%i.w32", as records.
// The reader checks every count against the bytes left and every index
// against the records it names, so that building the drawable world from
// the records can trust them; the writer produces the same bytes for the
// demo generator and the tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

// Versions from which a part of the file is present.
inline constexpr int32_t kGeometryVersionTransform = 0x10004;  // the track transform
inline constexpr int32_t kGeometryVersionNewLayout = 0x20000;  // LOD sets, object types
// Above this the header holds a reserved word.
inline constexpr int32_t kGeometryVersionReservedWord = 0x20000;

// The reader's name buffer holds 260 bytes with the terminating zero.
inline constexpr size_t kGeometryMaxString = 259;
// Counts held in the surface records' 16-bit fields.
inline constexpr uint32_t kGeometryMax16 = 0xFFFF;
// Levels of a LOD table.
inline constexpr int kGeometryMaxLevels = 3;

enum GeometryStreamKind : int32_t {
  kGeometryVertexStream = 1,
  kGeometryIndexStream = 2,
  kGeometryMemoryStream = 3,
};

// The diffuse bit of a vertex format, and the normal bit that moves the
// diffuse colour behind the normal.
inline constexpr uint32_t kGeometryFormatDiffuse = 0x40;
inline constexpr uint32_t kGeometryFormatNormal = 0x10;

struct GeometryMaterialRecord {
  std::string name;
  int32_t blend = 0;
  int32_t flags = 0;
  int32_t shaderId = 0;
  int32_t lightmapped = 0;
  int32_t extraShaderWord = 0;
  float color4[4] = {};
  float color1[4] = {};
  float color3[4] = {};
  float color2[4] = {};
  int32_t parameter = 0;
  std::string texture1, texture2, texture3;
};

struct GeometryStreamRecord {
  int32_t kind = kGeometryVertexStream;
  uint32_t count = 0;
  uint32_t stride = 0;        // 2 for index streams
  uint32_t vertexFormat = 0;  // vertex streams only
  std::vector<uint8_t> data;  // count x stride bytes
};

struct GeometryStreamRef {
  int32_t stream = 0;
  int32_t offset = 0;  // bytes into the stream
};

struct GeometrySurfaceRecord {
  int32_t material = 0;
  uint32_t vertexCount = 0, primitiveCount = 0, indexCount = 0;
  uint32_t vertexFormat = 0;
  int32_t primitiveType = 4;
  // Old layout only: the box the batches of this surface take.
  Vector3 boxCentre, boxHalfExtents;
  std::vector<GeometryStreamRef> refs;
};

struct GeometryBatchRecord {
  int32_t surface = 0;
  int32_t leaf = 0;
  Vector3 boxCentre, boxHalfExtents;
};

struct GeometryFarRecord {
  Vector3 centre;
  float halfWidth = 0.0f, halfHeight = 0.0f;
  uint8_t rect[4] = {};  // left u, top v, right u, bottom v in sixteenths
  uint32_t colour = 0;   // a colour reference
};

struct GeometryFadeRecord {
  int32_t kind = 0;
  int32_t leaf = 0;
  Matrix4 matrix;
  Vector3 scale{1, 1, 1};
  int32_t surfaces[3] = {-1, -1, -1};
  int32_t colourOffset = 0;
  int32_t farRecord = -1;
  int32_t farMaterial = -1;
};

struct GeometryModelRecord {
  std::string name;  // not used by the game
  Vector3 boxCentre, boxHalfExtents;
  std::vector<int32_t> surfaces;
};

struct GeometryNodeRecord {
  std::string name;
  std::string extra;  // not used by the game
  uint32_t variantMask = 0;
  Matrix4 matrix;
};

struct GeometryLodSetRecord {
  std::vector<int32_t> models;  // level 0 first
  Vector3 boxOffset, boxHalfExtents;
};

struct GeometryObjectTypeRecord {
  std::string name;  // not used by the game
  int32_t first = 0;
  int32_t second = -1;
};

struct GeometryInstanceRecord {
  std::string name;
  std::string script;
  uint32_t variantMask = 0;
  int32_t bodyGroup = -1;
  Matrix4 matrix;
  int32_t objectType = 0;       // new layout
  std::vector<int32_t> models;  // old layout, level 0 first
};

struct TrackGeometryFile {
  int32_t version = kGeometryVersionNewLayout;
  std::vector<GeometryMaterialRecord> materials;
  std::vector<GeometryStreamRecord> streams;
  std::vector<GeometrySurfaceRecord> surfaces;
  std::vector<GeometryBatchRecord> batches;
  std::vector<uint32_t> fadeColours;  // colour references
  std::vector<GeometryFarRecord> farRecords;
  std::vector<GeometryFadeRecord> fadeObjects;
  Matrix4 transform;  // identity before the transform version
  std::vector<GeometryModelRecord> models;
  std::vector<GeometryNodeRecord> nodes;
  std::vector<GeometryLodSetRecord> lodSets;
  std::vector<GeometryObjectTypeRecord> objectTypes;
  int32_t bodyGroupCount = 0;
  std::vector<GeometryInstanceRecord> instances;

  bool NewLayout() const { return version >= kGeometryVersionNewLayout; }
};

// Parses a whole geometry file. False with the reason in `error` for a
// damaged file: a count the bytes cannot hold or a 16-bit field cannot
// hold, a string over 259 characters, a stream kind other than 1 to 3, an
// index outside what it names, a stream reference outside its stream, an
// old-layout instance naming no or more than three models.
bool ReadTrackGeometryFile(const uint8_t* data, size_t size, TrackGeometryFile& file, std::string& error);

// The bytes of a geometry file at the record's version (its layout follows
// from the version). Fields the game does not read are written as zero.
std::vector<uint8_t> WriteTrackGeometryFile(const TrackGeometryFile& file);

// The colours of a vertex-colour file. False for a size that is not a
// multiple of 4.
bool ReadVertexColorTable(const uint8_t* data, size_t size, std::vector<uint32_t>& colours, std::string& error);
std::vector<uint8_t> WriteVertexColorTable(const std::vector<uint32_t>& colours);

// A colour reference: top byte 0xFF is the colour itself, anything else
// the table colour at its low 24 bits. False when the table (null when the
// weather has no file) does not hold that colour.
bool ResolveColourReference(uint32_t reference, const std::vector<uint32_t>* table, uint32_t& colour);
// The table colour at a reference's low 24 bits whatever its top byte (the
// fade objects' colour list and far records).
bool LookUpColourReference(uint32_t reference, const std::vector<uint32_t>* table, uint32_t& colour);

// Replaces the colour reference of every vertex of a vertex stream with
// diffuse colours by its colour. False, naming the first vertex that
// cannot be resolved, when the table does not hold its colour.
bool ResolveVertexColours(GeometryStreamRecord& stream, const std::vector<uint32_t>* table, std::string& error);

// Byte of a vertex's diffuse colour for a vertex format.
inline uint32_t DiffuseOffset(uint32_t vertexFormat) {
  return (vertexFormat & kGeometryFormatNormal) ? 24u : 12u;
}

}  // namespace vv
