// A stage's border lines, "data/splines.ai": bytes are run as the script
// (with a small budget, so a chunk that loops or fills memory just fails)
// and the routes are built from whatever lines it leaves, with a short
// relaxation. Whatever is built must hold together: a closed main route,
// alternatives that leave and join it, every point finite, every racing
// line inside its band. Seeds (written into an empty corpus folder) are a
// ring with an alternative route and a ring of the fewest points. Bytes
// that start with a byte of 0x80 or more are read as lines instead (so that the builder sees
// far more shapes than a mutated script reaches): a line count, a scale,
// then per line a point count and per point either the index of a point of
// the main route's line of the same side or two signed coordinates.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
#include "ai/trackdata/AiTrackData.h"

namespace {

std::string Ring(const char* name, float radius, int from, int to, int count) {
  std::string text = std::string("  ") + name + " = { Count = " + std::to_string(to - from) + ", ControlPoints = {";
  for (int i = from; i < to; ++i) {
    const float a = 6.2831853f * float(i) / float(count);
    text += " {" + std::to_string(radius * std::cos(a)) + ", 0, " + std::to_string(radius * std::sin(a)) + "},";
  }
  return text + " } },\n";
}

std::vector<std::string> Seeds() {
  return {
      "Count = 4\nSplines = {\n" + Ring("AIBorderLineRight", 50, 0, 24, 24) + Ring("AIBorderLineLeft", 30, 0, 24, 24) +
          Ring("AIBorderLineRight2", 50, 3, 9, 24) + Ring("AIBorderLineLeft2", 36, 3, 9, 24) + "}\n",
      "Count = 2\nSplines = {\n" + Ring("AIBorderLineRight", 20, 0, 3, 3) + Ring("AIBorderLineLeft", 12, 0, 2, 3) + "}\n",
  };
}

// The script of lines made from bytes (see above).
std::string LinesFromBytes(const uint8_t* data, size_t size) {
  size_t at = 1;
  auto next = [&]() -> int { return at < size ? data[at++] : 0; };
  const int lines = next() % 7;
  const float scale = 0.25f + 0.25f * float(next() % 16);
  std::vector<std::vector<std::pair<float, float>>> points(static_cast<size_t>(lines));
  std::string text = "Count = " + std::to_string(lines) + "\nSplines = {\n";
  for (int k = 0; k < lines; ++k) {
    const int count = next() % 48;
    const auto& main = points[size_t(k % 2)];
    for (int i = 0; i < count; ++i) {
      const int selector = next();
      if (k >= 2 && selector < 128 && !main.empty()) {
        points[size_t(k)].push_back(main[size_t(selector) % main.size()]);
      } else {
        const float x = float(int8_t(next())) * scale, z = float(int8_t(next())) * scale;
        points[size_t(k)].push_back({x, z});
      }
    }
    const std::string name = std::string(k % 2 == 0 ? "AIBorderLineRight" : "AIBorderLineLeft") +
                             (k < 2 ? std::string() : std::to_string(k / 2 + 1));
    text += "  " + name + " = { Count = " + std::to_string(count) + ", ControlPoints = {";
    for (const auto& [x, z] : points[size_t(k)]) text += " {" + std::to_string(x) + ", 0, " + std::to_string(z) + "},";
    text += " } },\n";
  }
  return text + "}\n";
}

bool Finite(const vv::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, Seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::fuzz::UnlockScriptHeap();
  static vv::Acquired<vv::AiTrackData> ai;
  ai->relaxPasses = 20;
  const std::string lines = size > 0 && data[0] >= 0x80 ? LinesFromBytes(data, size) : std::string();
  const std::string_view text =
      lines.empty() ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view(lines);
  ai->BuildFromSplineText(text, "splines.ai", {}, {200000, 1 << 20});
  if (ai->routeCount < 0 || ai->routeCount > vv::AiTrackData::kRouteSlots) std::abort();
  if (ai->routeCount > 0 && ai->routes[0].SectorCount() < 2) std::abort();
  for (int r = 0; r < ai->routeCount; ++r) {
    const vv::AiRoute& route = ai->routes[r];
    for (const vv::AiSector& s : route.sectors) {
      if (!s.next || !s.previous || s.route != &route) std::abort();
      if (!Finite(s.left) || !Finite(s.right) || !Finite(s.racingLine) || !std::isfinite(s.distance)) std::abort();
      if (!(s.lineFraction >= 0.0f && s.lineFraction <= 1.0001f) || s.speedLimit != vv::kAiNoSpeedLimit) std::abort();
    }
    if (r > 0 && !route.sectors.empty()) {
      const vv::AiSector& first = route.sectors[0];
      if (!first.twin || first.twin->twin != &first || first.twin->route != &ai->routes[0]) std::abort();
      if (route.sectors.back().next->route != &ai->routes[0]) std::abort();
    }
  }
  // The main route closes on itself.
  if (ai->routeCount > 0) {
    const vv::AiRoute& main = ai->routes[0];
    const vv::AiSector* s = &main.sectors[0];
    for (int i = 0; i < main.SectorCount(); ++i) s = s->next;
    if (s != &main.sectors[0]) std::abort();
  }
  return 0;
}
