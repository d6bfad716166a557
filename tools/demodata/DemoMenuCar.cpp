#include "DemoMenuCar.h"

#include <cstdio>

namespace vv::demo {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The library's plain car material (its texture times the vertex colour),
// which the menus draw as it is.
constexpr uint32_t kPlainShader = 26;
// The paint shader shows the damaged skin where the vertex alpha is full.
constexpr size_t kColourAlphaByte = 27;

// The stand (24 bars through its middle, 7.5 degrees apart, whose ends
// outline a round disc) and the shadow under the car, as a mesh
// description.
std::string StandDescription() {
  std::string text =
      "material stand 26 FF4A5058 0 common.tga\n"
      "material stand_shadow 26 D0FFFFFF 5 menu_car_shadow.tga\n";
  char line[160];
  for (int k = 0; k < 24; ++k) {
    std::snprintf(line, sizeof line, "object stand_%d 0 0 0 %.1f 0 0\nbox stand 0 -0.08 0 %.3f 0.08 %.3f\n", k,
                  double(k) * 7.5, double(kMenuStandRadius), double(kMenuStandRadius * 0.0655f));
    text += line;
  }
  text += "object stand_shadow 0 0 0\nbox stand_shadow 0 0.004 0 1.3 0.002 2.7\n";
  return text;
}

// Appends `from`'s materials, streams, surfaces, levels and the chosen
// objects to `into`, each index moved past what `into` held.
void Append(ModelData& into, const ModelData& from, const std::vector<std::pair<size_t, Matrix4>>& objects) {
  const uint32_t materials = uint32_t(into.materials.size()), streams = uint32_t(into.streams.size());
  const uint32_t surfaces = uint32_t(into.surfaces.size()), levels = uint32_t(into.levels.size());
  for (const MaterialRecord& m : from.materials) into.materials.push_back(m);
  for (const ModelStream& s : from.streams) into.streams.push_back(s);
  for (ModelSurface s : from.surfaces) {
    s.material += materials;
    for (auto& reference : s.references) reference.stream += streams;
    into.surfaces.push_back(s);
  }
  for (ModelLevel l : from.levels) {
    for (uint32_t& s : l.surfaces) s += surfaces;
    into.levels.push_back(l);
  }
  for (const auto& [index, matrix] : objects) {
    ModelObject o = from.objects[index];
    for (uint32_t& l : o.levels) l += levels;
    o.matrix = matrix;
    into.objects.push_back(o);
  }
}

}  // namespace

bool BuildMenuCar(const ModelData& body, const ModelData& tires, ModelData& out, std::string& error) {
  out = ModelData();
  out.materials = body.materials;
  out.streams = body.streams;
  out.surfaces = body.surfaces;
  out.levels = body.levels;
  int paint = -1;
  for (size_t i = 0; i < out.materials.size(); ++i) {
    MaterialRecord& m = out.materials[i];
    if (m.name == "paint") {
      m.name = "body";
      paint = int(i);
    }
    std::string& texture = m.textures[0];
    if (StartsWith(texture, "skin") || texture == "plate.tga") texture = "common.tga";
  }
  if (paint < 0) {
    error = "the body has no material \"paint\"";
    return false;
  }
  // Every painted surface wears the skin, undamaged.
  for (ModelSurface& s : out.surfaces) {
    if (out.materials[s.material].name == "cabin_paint") s.material = uint32_t(paint);
    if (s.material != uint32_t(paint)) continue;
    for (const auto& reference : s.references) {
      ModelStream& stream = out.streams[reference.stream];
      if (stream.kind != kStreamVertices || stream.elementSize != kModelVertexStride) continue;
      for (uint32_t v = 0; v < s.vertexCount; ++v) {
        const size_t at = reference.offset + size_t(v) * kModelVertexStride + kColourAlphaByte;
        if (at < stream.bytes.size()) stream.bytes[at] = 0xFE;
      }
    }
  }
  // The shaders 7 to 12 would take the menus' reflections; the demo's own
  // draw plainly.
  for (MaterialRecord& m : out.materials)
    if (m.shader >= 7 && m.shader <= 12) m.shader = kPlainShader;
  for (const ModelObject& o : body.objects)
    if (o.name != "body_shadow") out.objects.push_back(o);

  // A tyre on each wheel's place.
  std::vector<std::pair<size_t, Matrix4>> wheels;
  for (const ModelObject& o : body.objects) {
    if (!StartsWith(o.name, "placeholder_tire_")) continue;
    const std::string tire = "tire_" + o.name.substr(17);
    for (size_t t = 0; t < tires.objects.size(); ++t)
      if (tires.objects[t].name == tire) wheels.push_back({t, o.matrix});
  }
  if (wheels.size() != 4) {
    error = "the body has not four tyres on its wheels' places";
    return false;
  }
  ModelData tireModel = tires;
  for (MaterialRecord& m : tireModel.materials) {
    if (StartsWith(m.textures[0], "tire_")) m.textures[0] = "tire_01.tga";
    if (m.shader >= 7 && m.shader <= 12) m.shader = kPlainShader;
  }
  Append(out, tireModel, wheels);

  ModelData stand;
  if (!BuildModelFromDescription(StandDescription(), stand, error)) return false;
  std::vector<std::pair<size_t, Matrix4>> all;
  for (size_t i = 0; i < stand.objects.size(); ++i) all.push_back({i, stand.objects[i].matrix});
  Append(out, stand, all);
  return true;
}

}  // namespace vv::demo
