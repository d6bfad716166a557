#pragma once

// Reads a ".qgm" model into device buffers, surfaces, levels of detail,
// mesh nodes and plain nodes. The caller turns each material record into a
// Material through its callback, owns everything the reader creates and
// links the nodes into its scene by their names.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/ModelData.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"

namespace vv {

class Renderer;
struct Material;

class ModelFile {
 public:
  using MaterialCallback = Material* (*)(const MaterialRecord& record, void* user);

  ModelFile() = default;
  ~ModelFile();
  ModelFile(const ModelFile&) = delete;
  ModelFile& operator=(const ModelFile&) = delete;

  // Reads the file through the file layer and builds it on the current
  // renderer. A bad file is fatal with a message naming it.
  void Load(const char* path);
  void Load(const char* path, Renderer& renderer);
  // The same from bytes; false with a message instead of the fatal error
  // for a file the parser refuses.
  bool LoadFromBytes(const uint8_t* data, size_t size, Renderer& renderer, const char* path, std::string& error);

  // The named object or dummy, or null.
  MeshNode* FindObject(const std::string& name);
  SceneNode* FindDummy(const std::string& name);

  MaterialCallback materialCallback = nullptr;
  void* userData = nullptr;

  size_t surfaceCount = 0, levelCount = 0, objectCount = 0, dummyCount = 0;
  std::unique_ptr<SurfaceRecord[]> surfaces;
  std::unique_ptr<MeshLod[]> levels;
  std::unique_ptr<MeshNode[]> objects;
  std::unique_ptr<SceneNode[]> dummies;
  // Materials made by the callback, in file order.
  std::vector<Material*> materials;

  struct Stream {
    uint32_t kind = 0, count = 0, elementSize = 0, vertexFormat = 0;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    std::vector<uint8_t> raw;
  };
  std::vector<Stream> streams;

 private:
  void Reset();
  void Build(ModelData& data, Renderer& renderer, const char* path);
};

}  // namespace vv
