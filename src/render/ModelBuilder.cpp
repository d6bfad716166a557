/*
 * Builds a model in memory from simple shapes, either by direct calls or from a line-based text.
 * Shapes make vertices and indices and hand them to Append, which gathers them in pending_; Flush
 * turns what is pending into one surface and writes it to the two streams shared by the whole
 * model. Objects own up to three levels, and levels list surfaces. Starting a level or an empty
 * object first closes the level before it, and Finish closes the last, so Finish must be called to
 * get the final geometry and bounds.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "core/LittleEndian.h"
#include "core/SafeFloat.h"
#include "render/ModelData.h"
#include "render/VertexFormat.h"

namespace vv {


uint32_t ModelVertexFormat() { return kFvfXyz | kFvfNormal | kFvfDiffuse | FvfTex(1); }
uint32_t SkinnedVertexFormat() { return kFvfXyzB2 | kFvfLastBetaUByte4 | kFvfNormal | FvfTex(1); }

// Flush writes vertices field by field, and these sums must match what it writes. A plain vertex
// is position, normal and u, v (8 floats) plus a colour, 36 bytes; a skinned one has a weight more
// and four bone bytes instead of the colour, 40 bytes.
static_assert(sizeof(float) * 8 + 4 == kModelVertexStride);
static_assert(sizeof(float) * 9 + 4 == kSkinnedVertexStride);

// The choice of layout is fixed here for the builder's life. Flush relies on the vertices being
// stream 0 and the indices stream 1, and on indices of two bytes.
ModelBuilder::ModelBuilder(bool skinned) : skinned_(skinned) {
  ModelStream v;
  v.kind = kStreamVertices;
  v.elementSize = skinned ? kSkinnedVertexStride : kModelVertexStride;
  v.vertexFormat = skinned ? SkinnedVertexFormat() : ModelVertexFormat();
  ModelStream i;
  i.kind = kStreamIndices;
  i.elementSize = 2;
  model_.streams = {v, i};
}

// Stores the colour as red, green, blue, alpha from 0 to 1: 0xFF804020 gives about 0.50, 0.25,
// 0.13 and 1. The packed word is also kept in colors_, in step with the materials, for Flush to
// write into vertices. Names are not compared, so a repeated name makes a second material.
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

void ModelBuilder::SetTextures(uint32_t material, const std::string& first, const std::string& second,
                               const std::string& third) {
  // An index that names no material is ignored.
  if (material >= model_.materials.size()) return;
  std::string* t = model_.materials[material].textures;
  t[0] = first;
  t[1] = second;
  t[2] = third;
}

// Stores pending geometry first, so that it counts in the bounds, then turns the running minimum
// and maximum into a centre and half extent: -1 to 3 gives 1 and 2. The running values stay, so
// closing the same level again after more geometry gives the larger box.
void ModelBuilder::CloseLevel() {
  Flush();
  if (model_.levels.empty()) return;
  ModelLevel& l = model_.levels.back();
  // A level without vertices keeps its default bounds, since the minimum and maximum do not belong
  // to it.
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

void ModelBuilder::AddEmptyObject(const std::string& name, const Matrix4& matrix) {
  // Closed before the new object is added, so that pending geometry still goes to the object
  // before. No level is made here; Flush makes one if geometry follows.
  CloseLevel();
  levelEmpty_ = true;
  ModelObject o;
  o.name = name;
  o.matrix = matrix;
  model_.objects.push_back(o);
}

void ModelBuilder::BeginLevel() {
  CloseLevel();
  if (model_.objects.empty()) BeginObject("object", Matrix4::Identity());
  ModelObject& o = model_.objects.back();
  // An object holds at most three levels. A further request adds none, and geometry that follows
  // goes on into the third, whose bounds keep growing because levelEmpty_ is left as it is.
  if (o.levels.size() >= 3) return;
  model_.levels.push_back({});
  o.levels.push_back(uint32_t(model_.levels.size() - 1));
  levelEmpty_ = true;
}

// Until EndSurface, everything appended is merged into one surface with this material, and the
// material passed with each shape is ignored. The flush keeps earlier geometry under its own
// material.
void ModelBuilder::BeginSurface(uint32_t material) {
  Flush();
  surfaceOpen_ = true;
  pending_.material = material;
}

void ModelBuilder::EndSurface() {
  Flush();
  surfaceOpen_ = false;
}

// The indices count from the first of the given vertices and are shifted past those already
// pending: with 24 pending, index 3 becomes 27. Each vertex also takes the current bone. Outside
// an open surface the shape becomes a surface of its own at once.
void ModelBuilder::Append(uint32_t material, const std::vector<ModelVertex>& vertices,
                          const std::vector<uint16_t>& indices) {
  if (!surfaceOpen_) {
    Flush();
    pending_.material = material;
  }
  const size_t base = pending_.vertices.size();
  pending_.vertices.insert(pending_.vertices.end(), vertices.begin(), vertices.end());
  pending_.bones.insert(pending_.bones.end(), vertices.size(), bone_);
  for (uint16_t i : indices) pending_.indices.push_back(uint16_t(base + i));
  if (!surfaceOpen_) Flush();
}

void ModelBuilder::Flush() {
  if (pending_.vertices.empty()) return;
  // Emptied before a level may be started below: BeginLevel calls CloseLevel, which calls Flush
  // again, and that inner call must find nothing pending. The material is put back so that an open
  // surface can go on with it.
  const Pending done = std::move(pending_);
  pending_ = Pending{};
  pending_.material = done.material;
  // A level for geometry of an object that has none yet (an empty object
  // or the model's first geometry).
  if (model_.objects.empty() || model_.objects.back().levels.empty()) BeginLevel();
  const uint32_t material = done.material;
  ModelStream& vs = model_.streams[0];
  ModelStream& is = model_.streams[1];
  ModelSurface s;
  s.material = material;
  s.vertexCount = uint32_t(done.vertices.size());
  s.vertexFormat = vs.vertexFormat;
  s.primitiveCount = uint32_t(done.indices.size() / 3);
  s.indexCount = uint32_t(done.indices.size());
  // Each pair is a stream number and the byte offset where this surface's data starts, so it must
  // be taken before anything is appended. After one plain box of 24 vertices and 36 indices the
  // next surface starts at 864 and 72.
  s.references = {{0, uint32_t(vs.bytes.size())}, {1, uint32_t(is.bytes.size())}};
  // Indices address the whole stream: offset them by the vertices before.
  const uint32_t base = vs.count;
  for (size_t k = 0; k < done.vertices.size(); ++k) {
    const ModelVertex& v = done.vertices[k];
    for (int a = 0; a < 3; ++a) AppendLEF32(vs.bytes, v.position[a]);
    // Each skinned vertex follows one bone completely: the weight is 1 and the bone fills the
    // first two index bytes.
    if (skinned_) {
      AppendLEF32(vs.bytes, 1.0f);
      const uint8_t bones[4] = {done.bones[k], done.bones[k], 0, 0};
      vs.bytes.insert(vs.bytes.end(), bones, bones + 4);
    }
    for (int a = 0; a < 3; ++a) AppendLEF32(vs.bytes, v.normal[a]);
    // The material's colour replaces the vertex's own, which is used only when the material index
    // is unknown. Skinned vertices carry no colour.
    if (!skinned_) AppendLE32(vs.bytes, material < colors_.size() ? colors_[material] : v.color);
    AppendLEF32(vs.bytes, v.u);
    AppendLEF32(vs.bytes, v.v);
    for (int a = 0; a < 3; ++a) {
      const float p = v.position[a];
      if (levelEmpty_ || p < levelMin_[a]) levelMin_[a] = p;
      if (levelEmpty_ || p > levelMax_[a]) levelMax_[a] = p;
    }
    // Cleared only after all three axes, so that the level's first vertex sets both minimum and
    // maximum on each.
    levelEmpty_ = false;
  }
  // The index is written as its low 16 bits, low byte first, so the whole model must stay within
  // 16-bit vertex numbers; BuildModelFromDescription checks the total at its end.
  for (uint16_t i : done.indices) {
    const uint32_t index = base + i;
    is.bytes.push_back(uint8_t(index));
    is.bytes.push_back(uint8_t(index >> 8));
  }
  vs.count += uint32_t(done.vertices.size());
  is.count += uint32_t(done.indices.size());
  model_.surfaces.push_back(s);
  model_.levels.back().surfaces.push_back(uint32_t(model_.surfaces.size() - 1));
}

// Takes a centre and half extents. Faces share no vertices, because each needs its own normal; an
// undivided box has 24.
void ModelBuilder::AddBox(uint32_t material, const Vector3& c, const Vector3& h) {
  std::vector<ModelVertex> v;
  std::vector<uint16_t> idx;
  // Cells along an edge of twice the half extent: half 1 with cell size 0.5 gives 4. The small
  // subtraction keeps a rounding error from adding a cell. The limit of 64 bounds the box at 6 *
  // 65 * 65 = 25350 vertices, within 16-bit indices.
  auto cells = [&](float half) {
    if (cellSize_ <= 0) return 1;
    return ClampToInt(std::ceil(2 * half / cellSize_ - 1e-4f), 1, 64);
  };
  // Six faces, each a grid of quads with its own normal; corners clockwise
  // seen from outside (front faces of a left-handed view).
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      Vector3 n;
      n[axis] = float(sign);
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      const int na = cells(h[a]), nb = cells(h[b]);
      const uint16_t first = uint16_t(v.size());
      for (int i = 0; i <= na; ++i) {
        for (int j = 0; j <= nb; ++j) {
          // Both run from -1 to 1 across the face, and the texture coordinates from 0 to 1, so the
          // texture covers a face once however finely it is divided. With na of 4, i = 1 gives ka
          // = -0.5 and u = 0.25.
          const float ka = -1 + 2 * float(i) / float(na), kb = -1 + 2 * float(j) / float(nb);
          Vector3 p = c;
          p[axis] += sign * h[axis];
          p[a] += ka * h[a];
          p[b] += kb * h[b];
          v.push_back({p, n, 0xFFFFFFFFu, (ka + 1) * 0.5f, (kb + 1) * 0.5f});
        }
      }
      for (int i = 0; i < na; ++i) {
        for (int j = 0; j < nb; ++j) {
          // Vertices were added with j running fastest, nb + 1 to a row. With nb of 2, the corner
          // one step along j from cell (1, 0) is first + 4.
          const auto at = [&](int di, int dj) { return uint16_t(first + (i + di) * (nb + 1) + (j + dj)); };
          const uint16_t q0 = at(0, 0), q1 = at(0, 1), q2 = at(1, 1), q3 = at(1, 0);
          if (sign > 0) idx.insert(idx.end(), {q0, q1, q2, q0, q2, q3});
          else idx.insert(idx.end(), {q0, q2, q1, q0, q3, q2});
        }
      }
    }
  }
  Append(material, v, idx);
}

// The axle runs along x through the centre. Sides are held to 3-256, so a wheel has at most 1028
// vertices. With 8 sides the tread takes 18 vertices and each cap 9.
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
      // Rim vertices are made anew for the cap, whose normal points along the axle, not outwards
      // as on the tread. The texture coordinates trace a circle around the middle of the texture.
      v.push_back({c + n * halfWidth + Vector3{0, std::cos(a), std::sin(a)} * radius, n, 0xFFFFFFFFu,
                   0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
    }
    for (int i = 0; i < sides; ++i) {
      // The remainder closes the fan: with 8 sides, the last triangle's second rim vertex is the
      // first one again.
      const uint16_t a = uint16_t(centre + 1 + i), b = uint16_t(centre + 1 + (i + 1) % sides);
      if (side > 0) idx.insert(idx.end(), {centre, b, a});
      else idx.insert(idx.end(), {centre, a, b});
    }
  }
  Append(material, v, idx);
}

// Corners 0-3 go around one face and 4-7 around the opposite one, with corner i + 4 joined to
// corner i by an edge. Corners may coincide, which gives wedges and similar shapes.
void ModelBuilder::AddHexahedron(uint32_t material, const Vector3 (&k)[8]) {
  static const int kFaces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
  Vector3 middle;
  for (const Vector3& p : k) middle += p * 0.125f;
  std::vector<ModelVertex> v;
  std::vector<uint16_t> idx;
  for (const auto& f : kFaces) {
    const Vector3 &p00 = k[f[0]], &p10 = k[f[1]], &p11 = k[f[2]], &p01 = k[f[3]];
    // The face's outward normal from its diagonals; a face of no area has
    // none and is not drawn.
    Vector3 n = (p11 - p00).Cross(p01 - p10);
    const float area = n.Length();
    // Written as a negated test so that an area that is not a number is skipped as well.
    if (!(area > 1e-8f)) continue;
    n = n * (1.0f / area);
    const Vector3 centre = (p00 + p10 + p11 + p01) * 0.25f;
    // Pointing away from the mean of the corners decides which side is outside, so the normal does
    // not depend on the direction in which the corners are listed.
    if (n.Dot(centre - middle) < 0) n = -n;
    const auto cells = [&](float length) {
      return cellSize_ <= 0 ? 1 : ClampToInt(std::ceil(length / cellSize_ - 1e-4f), 1, 64);
    };
    // The longer of two opposite edges sets the count, so that a tapering face is divided finely
    // enough at its wide end.
    const int na = cells(std::max((p10 - p00).Length(), (p11 - p01).Length()));
    const int nb = cells(std::max((p01 - p00).Length(), (p11 - p10).Length()));
    const uint16_t first = uint16_t(v.size());
    for (int i = 0; i <= na; ++i) {
      for (int j = 0; j <= nb; ++j) {
        const float s = float(i) / float(na), t = float(j) / float(nb);
        // Blends the four corners: s runs from p00 to p10 and t from p00 to p01, with s = t = 1
        // giving p11. Corners not in one plane give a curved patch, though all its vertices share
        // the one normal.
        const Vector3 p = (p00 * (1 - s) + p10 * s) * (1 - t) + (p01 * (1 - s) + p11 * s) * t;
        v.push_back({p, n, 0xFFFFFFFFu, s, t});
      }
    }
    // Clockwise seen from outside, as the boxes' faces.
    const bool flip = (p10 - p00).Cross(p11 - p00).Dot(n) > 0 || (p11 - p00).Cross(p01 - p00).Dot(n) > 0;
    for (int i = 0; i < na; ++i) {
      for (int j = 0; j < nb; ++j) {
        const auto at = [&](int di, int dj) { return uint16_t(first + (i + di) * (nb + 1) + (j + dj)); };
        const uint16_t q0 = at(0, 0), q1 = at(1, 0), q2 = at(1, 1), q3 = at(0, 1);
        // Where two corners meet, half of a cell is no triangle.
        const auto add = [&](uint16_t a, uint16_t b, uint16_t c) {
          if (!((v[b].position - v[a].position).Cross(v[c].position - v[a].position).LengthSquared() > 1e-12f)) return;
          if (flip) idx.insert(idx.end(), {a, c, b});
          else idx.insert(idx.end(), {a, b, c});
        };
        add(q0, q1, q2);
        add(q0, q2, q3);
      }
    }
  }
  Append(material, v, idx);
}

// Dummies belong to the model as a whole; adding one leaves the current object, level and pending
// geometry alone.
void ModelBuilder::AddDummy(const std::string& name, const Matrix4& matrix) {
  ModelDummy d;
  d.name = name;
  d.matrix = matrix;
  model_.dummies.push_back(d);
}

// Returns a copy, after storing what is pending and setting the last level's bounds.
ModelData ModelBuilder::Finish() {
  CloseLevel();
  return model_;
}

// Angles are in degrees, and the rotations are multiplied in the order roll, pitch, yaw. Only the
// three rotation rows are copied from the product; the rest comes from the identity matrix and the
// position.
Matrix4 PlacementMatrix(const Vector3& position, float yaw, float pitch, float roll) {
  constexpr float kDegrees = 0.017453292f;
  Matrix4 y, x, z, m;
  Matrix4::RotationY(y, yaw * kDegrees);
  Matrix4::RotationX(x, pitch * kDegrees);
  Matrix4::RotationZ(z, roll * kDegrees);
  Matrix4::MultiplyRotation(m, z, x);
  Matrix4::MultiplyRotation(m, m, y);
  Matrix4 out = Matrix4::Identity();
  for (int i = 0; i < 3; ++i) out.SetRow(i, m.Row(i));
  out.SetTranslation(position);
  return out;
}

// Reads one command per line and stops at the first error, naming its line. Until all lines are
// read `out` is untouched; the vertex count is checked after it has been filled, so on that
// failure it holds the model.
bool BuildModelFromDescription(const std::string& text, ModelData& out, std::string& error) {
  // Looked up before parsing starts, because the builder fixes its vertex layout when it is made.
  const bool skinned = text.compare(0, 7, "skinned") == 0;
  ModelBuilder b(skinned);
  std::vector<std::string> materials;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& message) {
    error = "line " + std::to_string(number) + ": " + message;
    return false;
  };
  // The position in this list is also the builder's material index, as both grow together. With a
  // repeated name the first one is found.
  auto material = [&](const std::string& name, uint32_t& index) {
    for (size_t i = 0; i < materials.size(); ++i)
      if (materials[i] == name) return index = uint32_t(i), true;
    return false;
  };
  // X Y Z and an optional yaw, pitch and roll.
  auto placement = [](std::istringstream& in, Matrix4& m) {
    Vector3 p;
    if (!(in >> p.x >> p.y >> p.z)) return false;
    float angles[3] = {0, 0, 0};
    // The angles come all or none: once a yaw is read, pitch and roll must follow.
    if (in >> angles[0]) {
      if (!(in >> angles[1] >> angles[2])) return false;
    }
    m = PlacementMatrix(p, angles[0], angles[1], angles[2]);
    return true;
  };
  while (std::getline(lines, line)) {
    ++number;
    // A # starts a comment anywhere in a line. Lines left blank are skipped but still counted, so
    // error numbers match the text.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string command;
    if (!(in >> command)) continue;
    std::string name;
    uint32_t m = 0;
    if (command == "skinned") {
      if (number != 1) return fail("skinned must be the first line");
    } else if (command == "material") {
      std::string color;
      uint32_t shader = 0, blend = 0;
      if (!(in >> name >> shader >> color)) return fail("material NAME SHADER AARRGGBB [BLEND [TEXTURES]]");
      in >> blend;
      // A "-" leaves its slot empty so that a later one can be named. Textures need the blend
      // number before them: once that read fails, these fail too and stay empty.
      std::string textures[3];
      for (std::string& t : textures)
        if (in >> t && t == "-") t.clear();
      char* end = nullptr;
      const unsigned long argb = std::strtoul(color.c_str(), &end, 16);
      // All eight digits are required, alpha first, so FF804020 is opaque.
      if (color.size() != 8 || *end) return fail("colour must be eight hex digits");
      if (shader > 255) return fail("shader number out of range");
      materials.push_back(name);
      b.SetTextures(b.AddMaterial(name, shader, uint32_t(argb), blend), textures[0], textures[1], textures[2]);
    } else if (command == "object" || command == "dummy" || command == "empty") {
      Matrix4 at;
      if (!(in >> name) || !placement(in, at)) return fail(command + " NAME X Y Z [YAW PITCH ROLL]");
      if (command == "object") b.BeginObject(name, at);
      else if (command == "empty") b.AddEmptyObject(name, at);
      else b.AddDummy(name, at);
    } else if (command == "lod") {
      b.BeginLevel();
    } else if (command == "cell") {
      float size = 0;
      if (!(in >> size) || size < 0) return fail("cell SIZE");
      b.SetCellSize(size);
    } else if (command == "surface") {
      if (!(in >> name)) return fail("surface MATERIAL");
      if (!material(name, m)) return fail("unknown material " + name);
      b.BeginSurface(m);
    } else if (command == "end") {
      b.EndSurface();
    } else if (command == "bone") {
      int bone = -1;
      if (!(in >> bone) || bone < 0 || bone > 255) return fail("bone 0-255");
      if (!skinned) return fail("bone needs a skinned model");
      // Applies to all shapes that follow, until the next bone command.
      b.SetBone(uint8_t(bone));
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
    } else if (command == "hexa") {
      Vector3 k[8];
      if (!(in >> name)) return fail("hexa MATERIAL and eight corners X Y Z");
      for (Vector3& p : k)
        if (!(in >> p.x >> p.y >> p.z) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
          return fail("hexa MATERIAL and eight corners X Y Z");
      if (!material(name, m)) return fail("unknown material " + name);
      b.AddHexahedron(m, k);
    } else {
      return fail("unknown command " + command);
    }
  }
  out = b.Finish();
  // The limit is on the model, not on a surface, since all surfaces index one vertex stream with
  // 16-bit numbers. The message carries the number of the last line read.
  if (out.streams[0].count > 0xFFFF) return fail("more than 65535 vertices");
  return true;
}

}  // namespace vv
