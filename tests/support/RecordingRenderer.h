#pragma once

// A renderer that records the 2-D drawing it is asked for, in order: begin
// and end of each batch, the material set, and every rectangle and quad.
// Textures it creates are plain device textures without a GL object, freed
// with it; GetShader gives each slot a distinct stand-in pointer.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/DeviceTexture.h"
#include "render/NullRenderer.h"
#include "render/RenderTypes.h"

namespace vv::test {

class RecordingRenderer : public NullRenderer {
 public:
  enum class Op { kBegin2D, kEnd2D, kMaterial, kRect, kQuad };
  struct Entry {
    explicit Entry(Op o) : op(o) {}
    Op op;
    const Material* material = nullptr;   // kMaterial
    Rect2D rect;                          // kRect
    Vertex2D quad[4];                     // kQuad
  };

  ~RecordingRenderer() override {
    for (DeviceTexture* t : textures_) t->Release();
  }

  void Begin2D() override { entries.emplace_back(Op::kBegin2D); }
  void End2D() override { entries.emplace_back(Op::kEnd2D); }
  void Set2DMaterial(const Material* material) override {
    Entry e{Op::kMaterial};
    e.material = material;
    entries.push_back(e);
  }
  int AddRect(const Rect2D& rect) override {
    Entry e{Op::kRect};
    e.rect = rect;
    entries.push_back(e);
    return 1;
  }
  int AddQuad(const Vertex2D* vertices) override {
    Entry e{Op::kQuad};
    for (int i = 0; i < 4; ++i) e.quad[i] = vertices[i];
    entries.push_back(e);
    return 1;
  }
  Shader* GetShader(int slot) override { return reinterpret_cast<Shader*>(&shaders_[slot & 63]); }
  DeviceTexture* CreateTexture(const char* name, uint32_t flags) override {
    return Texture(name, 0, 0, flags);
  }

  // A texture of a given size that the renderer keeps until it ends.
  DeviceTexture* Texture(const char* name, int width, int height, uint32_t flags = 0) {
    auto* t = new DeviceTexture(name, flags);
    t->width = width;
    t->height = height;
    textures_.push_back(t);
    return t;
  }

  // The rectangles and quads only, in order.
  std::vector<Entry> Shapes() const {
    std::vector<Entry> shapes;
    for (const Entry& e : entries)
      if (e.op == Op::kRect || e.op == Op::kQuad) shapes.push_back(e);
    return shapes;
  }
  std::vector<Rect2D> Rects() const {
    std::vector<Rect2D> rects;
    for (const Entry& e : entries)
      if (e.op == Op::kRect) rects.push_back(e.rect);
    return rects;
  }
  void Clear() { entries.clear(); }

  std::vector<Entry> entries;

 private:
  char shaders_[64] = {};
  std::vector<DeviceTexture*> textures_;
};

}  // namespace vv::test
