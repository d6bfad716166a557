#pragma once

// "crash.dat": the precomputed dents of a car. One entry per deformable
// node ("body_crash" for the body, else the node's name and "_crash"); per
// surface of the node's first level of detail a sub-mesh holding the
// surface's vertex bytes (they replace the surface's vertex data) and, per
// vertex, its rest and fully crushed position and normal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

struct CrashFileVertex {
  Vector3 restPosition, crushedPosition, restNormal, crushedNormal;
};

struct CrashFileSubMesh {
  std::vector<uint8_t> vertexBlock;          // vertex count x the surface's stride
  std::vector<CrashFileVertex> vertices;     // one per vertex of the surface
};

struct CrashFileEntry {
  std::string name;
  std::vector<CrashFileSubMesh> subMeshes;
};

struct CrashDataFile {
  std::vector<CrashFileEntry> entries;
};

inline constexpr size_t kCrashFileVertexBytes = 48;
// The name every entry ends with: the reader drops this many characters to
// find the node.
inline constexpr size_t kCrashNameSuffixLength = 6;
inline constexpr const char* kBodyCrashName = "body_crash";

std::vector<uint8_t> WriteCrashDataFile(const CrashDataFile& file);

// False with the reason on any fault: truncation, a count the bytes cannot
// hold, a vertex block that is not a whole number of vertices of at least a
// position and a normal, more vertices than a surface holds, a name shorter
// than its suffix, a value that is not finite, bytes after the last entry.
bool ParseCrashDataFile(const uint8_t* data, size_t size, CrashDataFile& out, std::string& error);

}  // namespace vv
