/*
 * Turns a model file into linked runtime objects. The bytes go through ParseModel into a temporary
 * ModelData, and Build then makes materials, streams, surfaces, levels, objects and dummies,
 * replacing each number with a pointer to something made earlier. Those pointers lead into arrays
 * held by ModelFile, so nodes and surfaces taken from it are valid only until the next load or its
 * destruction.
 */
#include "render/ModelFile.h"

#include <cstring>

#include "core/FatalError.h"
#include "core/File.h"
#include "render/DeviceBuffer.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/StaticBuffer.h"

namespace vv {

ModelFile::~ModelFile() { Reset(); }

// Lets go of everything from the last load but keeps materialCallback and userData. Clearing
// materials drops only the pointers; the Material objects are not deleted here.
void ModelFile::Reset() {
  for (Stream& s : streams) {
    DropStaticBuffer(s.vertexBuffer);
    DropStaticBuffer(s.indexBuffer);
  }
  streams.clear();
  // Nodes first: they point to the levels, which point to the surfaces.
  if (objects)
    for (size_t i = 0; i < objectCount; ++i) objects[i].Detach();
  if (dummies)
    for (size_t i = 0; i < dummyCount; ++i) dummies[i].Detach();
  dummies.reset();
  objects.reset();
  levels.reset();
  surfaces.reset();
  materials.clear();
  surfaceCount = levelCount = objectCount = dummyCount = 0;
}

void ModelFile::Load(const char* path) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer) FatalError("No renderer to load model<%s>", path);
  Load(path, *renderer);
}

void ModelFile::Load(const char* path, Renderer& renderer) {
  std::vector<uint8_t> bytes = ReadRequiredFile(path, kOpenBinary);
  std::string error;
  if (!LoadFromBytes(bytes.data(), bytes.size(), renderer, path, error)) {
    // This text must stay equal to the message ReadStream gives for an unknown kind.
    if (error == "Invalid stream") FatalError("Invalid stream in file<%s>", path);
    FatalError("Invalid model file<%s>: %s", path, error.c_str());
  }
}

bool ModelFile::LoadFromBytes(const uint8_t* data, size_t size, Renderer& renderer, const char* path,
                              std::string& error) {
  // Runs before parsing, so a refused file leaves the object empty, not holding the previous
  // model.
  Reset();
  ModelData model;
  if (!ParseModel(data, size, model, error)) return false;
  Build(model, renderer, path);
  return true;
}

void ModelFile::Build(ModelData& m, Renderer& renderer, const char* path) {
  (void)path;
  // Without a callback a null is still pushed for each record, so that material numbers keep
  // matching the file.
  for (const MaterialRecord& record : m.materials)
    materials.push_back(materialCallback ? materialCallback(record, userData) : nullptr);

  streams.resize(m.streams.size());
  for (size_t i = 0; i < m.streams.size(); ++i) {
    ModelStream& in = m.streams[i];
    Stream& s = streams[i];
    s.kind = in.kind;
    s.count = in.count;
    s.elementSize = in.elementSize;
    s.vertexFormat = in.kind == kStreamVertices ? in.vertexFormat : 0;
    if (in.kind == kStreamVertices) {
      s.vertexBuffer = CreateStaticVertexBuffer(renderer, in.vertexFormat, in.elementSize, in.count, in.bytes);
    } else if (in.kind == kStreamIndices) {
      s.indexBuffer = CreateStaticIndexBuffer(renderer, in.count, in.bytes, true);
    } else {
      // Moving the bytes avoids a copy and is why m is not const. Surfaces point into this vector,
      // so it must not be resized afterwards.
      s.raw = std::move(in.bytes);
    }
  }

  surfaceCount = m.surfaces.size();
  // Allocated once at its final size: levels keep addresses of these elements, which growing would
  // invalidate.
  surfaces.reset(new SurfaceRecord[surfaceCount]);
  for (size_t i = 0; i < surfaceCount; ++i) {
    const ModelSurface& in = m.surfaces[i];
    SurfaceRecord& s = surfaces[i];
    s.material = materials[in.material];
    s.vertexCount = in.vertexCount & 0xFFFF;
    s.vertexFormat = in.vertexFormat;
    s.primitiveCount = in.primitiveCount & 0xFFFF;
    s.primitiveType = int(in.primitiveType);
    s.indexCount = in.indexCount & 0xFFFF;
    for (const auto& ref : in.references) {
      Stream& st = streams[ref.stream];
      if (st.kind == kStreamVertices) {
        s.firstVertex = ref.offset / st.elementSize;
        s.vertexStride = st.elementSize;
        s.vertexBuffer = st.vertexBuffer;
      } else if (st.kind == kStreamIndices) {
        s.startIndex = ref.offset / 2;
        s.indexBuffer = st.indexBuffer;
      } else {
        s.vertices = st.raw.data() + ref.offset;
      }
    }
    s.baseVertex = 0;
    const Material* mat = s.material;
    // A material with a nonzero blendMode and renderBucket 5 gives 0x80000C05; a null material
    // gives 0xC00. Only the low 8 bits of the bucket are kept.
    s.flags = (mat && mat->blendMode != 0 ? 0x80000C00u : 0xC00u) | (mat ? uint32_t(mat->renderBucket) & 0xFF : 0);
  }

  levelCount = m.levels.size();
  levels.reset(new MeshLod[levelCount]);
  for (size_t i = 0; i < levelCount; ++i) {
    const ModelLevel& in = m.levels[i];
    MeshLod& l = levels[i];
    // The file stores centre and half size: centre (0, 1, 0) with half extent (1, 1, 1) gives (-1,
    // 0, -1) to (1, 2, 1), and a radius of about 1.73.
    l.boundsMin = in.centre - in.halfExtent;
    l.boundsMax = in.centre + in.halfExtent;
    l.centre = in.centre;
    l.radius = in.halfExtent.Length();
    for (uint32_t s : in.surfaces) l.surfaces.push_back(&surfaces[s]);
  }

  objectCount = m.objects.size();
  objects.reset(new MeshNode[objectCount]);
  for (size_t i = 0; i < objectCount; ++i) {
    const ModelObject& in = m.objects[i];
    MeshNode& n = objects[i];
    n.name = in.name;
    n.local = n.world = in.matrix;
    n.lod.count = int(in.levels.size());
    // The second value grows by 10 per level: 0, 10, 20 for the three levels the parser allows.
    for (size_t k = 0; k < in.levels.size(); ++k) n.lod.entries[k] = {&levels[in.levels[k]], float(k) * 10.0f};
    if (!in.levels.empty()) {
      const MeshLod& l = *n.lod.entries[0].level;
      n.boundsMin = l.boundsMin;
      n.boundsMax = l.boundsMax;
      n.centre = l.centre;
      n.radius = l.radius;
    }
  }

  dummyCount = m.dummies.size();
  dummies.reset(new SceneNode[dummyCount]);
  for (size_t i = 0; i < dummyCount; ++i) {
    dummies[i].name = m.dummies[i].name;
    dummies[i].local = dummies[i].world = m.dummies[i].matrix;
  }
}

// Exact comparison in file order, so the first of several objects with the same name is returned.
MeshNode* ModelFile::FindObject(const std::string& name) {
  for (size_t i = 0; i < objectCount; ++i)
    if (objects[i].name == name) return &objects[i];
  return nullptr;
}

SceneNode* ModelFile::FindDummy(const std::string& name) {
  for (size_t i = 0; i < dummyCount; ++i)
    if (dummies[i].name == name) return &dummies[i];
  return nullptr;
}

}  // namespace vv
