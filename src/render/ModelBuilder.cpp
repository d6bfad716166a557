#include <cmath>
#include <cstring>
#include <sstream>

#include "core/LittleEndian.h"
#include "render/ModelData.h"
#include "render/VertexFormat.h"

namespace vv {

namespace {

void PutFloat(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  AppendLE32(out, bits);
}

}  // namespace

uint32_t ModelVertexFormat() { return kFvfXyz | kFvfNormal | kFvfDiffuse | FvfTex(1); }

static_assert(sizeof(float) * 8 + 4 == 36);

ModelBuilder::ModelBuilder() {
  ModelStream v;
  v.kind = kStreamVertices;
  v.elementSize = 36;
  v.vertexFormat = ModelVertexFormat();
  ModelStream i;
  i.kind = kStreamIndices;
  i.elementSize = 2;
  model_.streams = {v, i};
}

uint32_t ModelBuilder::AddMaterial(const std::string& name, uint32_t shader, uint32_t argb, uint32_t blendMode) {
  MaterialRecord m;
  m.name = name;
  m.shader = shader;
  m.blendMode = blendMode;
  const float c[4] = {float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f,
                      float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f};
  std::memcpy(m.colors[0], c, sizeof(c));
  model_.materials.push_back(m);
  colors_.push_back(argb);
  return uint32_t(model_.materials.size() - 1);
}

void ModelBuilder::CloseLevel() {
  if (model_.levels.empty()) return;
  ModelLevel& l = model_.levels.back();
  if (levelEmpty_) return;
  l.centre = (levelMin_ + levelMax_) * 0.5f;
  l.halfExtent = (levelMax_ - levelMin_) * 0.5f;
}

void ModelBuilder::BeginObject(const std::string& name, const Matrix4& matrix) {
  ModelObject o;
  o.name = name;
  o.matrix = matrix;
  model_.objects.push_back(o);
  BeginLevel();
}

void ModelBuilder::BeginLevel() {
  CloseLevel();
  if (model_.objects.empty()) BeginObject("object", Matrix4::Identity());
  ModelObject& o = model_.objects.back();
  if (o.levels.size() >= 3) return;
  model_.levels.push_back({});
  o.levels.push_back(uint32_t(model_.levels.size() - 1));
  levelEmpty_ = true;
}

void ModelBuilder::AddSurface(uint32_t material, const std::vector<ModelVertex>& vertices,
                              const std::vector<uint16_t>& indices) {
  if (model_.levels.empty()) BeginLevel();
  ModelStream& vs = model_.streams[0];
  ModelStream& is = model_.streams[1];
  ModelSurface s;
  s.material = material;
  s.vertexCount = uint32_t(vertices.size());
  s.vertexFormat = ModelVertexFormat();
  s.primitiveCount = uint32_t(indices.size() / 3);
  s.indexCount = uint32_t(indices.size());
  s.references = {{0, uint32_t(vs.bytes.size())}, {1, uint32_t(is.bytes.size())}};
  // Indices address the whole stream: offset them by the vertices before.
  const uint32_t base = vs.count;
  for (const ModelVertex& v : vertices) {
    const float f[6] = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z};
    const uint32_t color = material < colors_.size() ? colors_[material] : v.color;
    const float uv[2] = {v.u, v.v};
    for (float x : f) PutFloat(vs.bytes, x);
    AppendLE32(vs.bytes, color);
    for (float x : uv) PutFloat(vs.bytes, x);
    for (int k = 0; k < 3; ++k) {
      const float p = v.position[k];
      if (levelEmpty_ || p < levelMin_[k]) levelMin_[k] = p;
      if (levelEmpty_ || p > levelMax_[k]) levelMax_[k] = p;
    }
    levelEmpty_ = false;
  }
  for (uint16_t i : indices) {
    const uint32_t index = base + i;
    is.bytes.push_back(uint8_t(index));
    is.bytes.push_back(uint8_t(index >> 8));
  }
  vs.count += uint32_t(vertices.size());
  is.count += uint32_t(indices.size());
  model_.surfaces.push_back(s);
  model_.levels.back().surfaces.push_back(uint32_t(model_.surfaces.size() - 1));
}

void ModelBuilder::AddBox(uint32_t material, const Vector3& c, const Vector3& h) {
  std::vector<ModelVertex> v;
  std::vector<uint16_t> idx;
  // Six faces, each with its own normal; corners clockwise seen from
  // outside (front faces of a left-handed view).
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      Vector3 n;
      n[axis] = float(sign);
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      const uint16_t first = uint16_t(v.size());
      const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
      for (const auto& k : corners) {
        Vector3 p = c;
        p[axis] += sign * h[axis];
        p[a] += k[0] * h[a];
        p[b] += k[1] * h[b];
        v.push_back({p, n, 0xFFFFFFFFu, (k[0] + 1) * 0.5f, (k[1] + 1) * 0.5f});
      }
      if (sign > 0) idx.insert(idx.end(), {first, uint16_t(first + 1), uint16_t(first + 2), first,
                                           uint16_t(first + 2), uint16_t(first + 3)});
      else idx.insert(idx.end(), {first, uint16_t(first + 2), uint16_t(first + 1), first, uint16_t(first + 3),
                                  uint16_t(first + 2)});
    }
  }
  AddSurface(material, v, idx);
}

void ModelBuilder::AddWheel(uint32_t material, const Vector3& c, float radius, float halfWidth, int sides) {
  if (sides < 3) sides = 3;
  if (sides > 256) sides = 256;
  std::vector<ModelVertex> v;
  std::vector<uint16_t> idx;
  const float step = 6.28318531f / float(sides);
  // The tread: a ring of quads.
  for (int i = 0; i <= sides; ++i) {
    const float a = step * float(i);
    const Vector3 n{0, std::cos(a), std::sin(a)};
    v.push_back({c + Vector3{-halfWidth, 0, 0} + n * radius, n, 0xFFFFFFFFu, 0, float(i) / float(sides)});
    v.push_back({c + Vector3{halfWidth, 0, 0} + n * radius, n, 0xFFFFFFFFu, 1, float(i) / float(sides)});
  }
  for (int i = 0; i < sides; ++i) {
    const uint16_t k = uint16_t(2 * i);
    idx.insert(idx.end(), {k, uint16_t(k + 2), uint16_t(k + 1), uint16_t(k + 1), uint16_t(k + 2), uint16_t(k + 3)});
  }
  // The two caps as fans around their centres.
  for (int side = -1; side <= 1; side += 2) {
    const Vector3 n{float(side), 0, 0};
    const uint16_t centre = uint16_t(v.size());
    v.push_back({c + n * halfWidth, n, 0xFFFFFFFFu, 0.5f, 0.5f});
    for (int i = 0; i < sides; ++i) {
      const float a = step * float(i);
      v.push_back({c + n * halfWidth + Vector3{0, std::cos(a), std::sin(a)} * radius, n, 0xFFFFFFFFu,
                   0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
    }
    for (int i = 0; i < sides; ++i) {
      const uint16_t a = uint16_t(centre + 1 + i), b = uint16_t(centre + 1 + (i + 1) % sides);
      if (side > 0) idx.insert(idx.end(), {centre, b, a});
      else idx.insert(idx.end(), {centre, a, b});
    }
  }
  AddSurface(material, v, idx);
}

void ModelBuilder::AddDummy(const std::string& name, const Matrix4& matrix) {
  ModelDummy d;
  d.name = name;
  d.matrix = matrix;
  model_.dummies.push_back(d);
}

ModelData ModelBuilder::Finish() {
  CloseLevel();
  return model_;
}

namespace {

Matrix4 At(float x, float y, float z) {
  Matrix4 m;
  m.SetTranslation({x, y, z});
  return m;
}

}  // namespace

bool BuildModelFromDescription(const std::string& text, ModelData& out, std::string& error) {
  ModelBuilder b;
  std::vector<std::string> materials;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& message) {
    error = "line " + std::to_string(number) + ": " + message;
    return false;
  };
  auto material = [&](const std::string& name, uint32_t& index) {
    for (size_t i = 0; i < materials.size(); ++i)
      if (materials[i] == name) return index = uint32_t(i), true;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string command;
    if (!(in >> command)) continue;
    std::string name;
    uint32_t m = 0;
    if (command == "material") {
      std::string color;
      uint32_t shader = 0, blend = 0;
      if (!(in >> name >> shader >> color)) return fail("material NAME SHADER AARRGGBB [BLEND]");
      in >> blend;
      char* end = nullptr;
      const unsigned long argb = std::strtoul(color.c_str(), &end, 16);
      if (color.size() != 8 || *end) return fail("colour must be eight hex digits");
      if (shader > 255) return fail("shader number out of range");
      materials.push_back(name);
      b.AddMaterial(name, shader, uint32_t(argb), blend);
    } else if (command == "object" || command == "dummy") {
      float x, y, z;
      if (!(in >> name >> x >> y >> z)) return fail(command + " NAME X Y Z");
      if (command == "object") b.BeginObject(name, At(x, y, z));
      else b.AddDummy(name, At(x, y, z));
    } else if (command == "lod") {
      b.BeginLevel();
    } else if (command == "box") {
      Vector3 c, h;
      if (!(in >> name >> c.x >> c.y >> c.z >> h.x >> h.y >> h.z)) return fail("box MATERIAL CX CY CZ HX HY HZ");
      if (!material(name, m)) return fail("unknown material " + name);
      b.AddBox(m, c, h);
    } else if (command == "wheel") {
      Vector3 c;
      float radius, halfWidth;
      int sides;
      if (!(in >> name >> c.x >> c.y >> c.z >> radius >> halfWidth >> sides))
        return fail("wheel MATERIAL CX CY CZ RADIUS HALFWIDTH SIDES");
      if (!material(name, m)) return fail("unknown material " + name);
      b.AddWheel(m, c, radius, halfWidth, sides);
    } else {
      return fail("unknown command " + command);
    }
  }
  out = b.Finish();
  if (out.streams[0].count > 0xFFFF) return fail("more than 65535 vertices");
  return true;
}

}  // namespace vv
