// The render path on the headless driver (Mesa's software renderer): raw
// geometry appended to the dynamic vertex ring and drawn, the ring fill on
// its own, and the image readers.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "platform/Gl.h"
#include "render/Dxt.h"
#include "render/Font.h"
#include "render/Image.h"
#include "render/RenderDevice.h"
#include "render/RenderTypes.h"
#include "render/TgaFile.h"

namespace {

struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
constexpr uint32_t kFormat = vv::kFvfXyzRhw | vv::kFvfDiffuse | vv::FvfTex(1);

vv::RenderDevice* Device() { return vv::bench::HeadlessDevice(); }

// 8 x 8-pixel quads across the screen, each drawn from the ring as its own
// surface (as 2-D quads, particles and small meshes are).
void BM_RingQuadDraws(benchmark::State& state) {
  vv::RenderDevice* device = Device();
  const int quads = 256;
  std::vector<Vertex> v(4 * quads);
  for (int q = 0; q < quads; ++q) {
    const float x = float(q % 64) * 10, y = float(q / 64) * 10;
    v[4 * q + 0] = {x, y, 0.5f, 1, 0xFFFF8040u, 0, 0};
    v[4 * q + 1] = {x + 8, y, 0.5f, 1, 0xFFFF8040u, 1, 0};
    v[4 * q + 2] = {x + 8, y + 8, 0.5f, 1, 0xFFFF8040u, 1, 1};
    v[4 * q + 3] = {x, y + 8, 0.5f, 1, 0xFFFF8040u, 0, 1};
  }
  vv::SurfaceRecord s;
  s.vertexFormat = kFormat;
  s.vertexStride = sizeof(Vertex);
  s.primitiveType = vv::kTriangleFan;
  s.vertexCount = 4;
  s.primitiveCount = 2;
  for (auto _ : state) {
    for (int q = 0; q < quads; ++q) {
      s.vertices = &v[4 * q];
      device->DrawSurfaceRecord(s);
    }
    vv::gl::Finish();  // count the drawing, not only its submission
  }
  state.SetItemsProcessed(state.iterations() * quads);
  device->Present();
}
BENCHMARK(BM_RingQuadDraws)->Unit(benchmark::kMicrosecond);

// Appends of 64 vertices of 32 bytes into the ring, no draws; the ring wraps
// with a discarding lock when full.
void BM_RingAppend(benchmark::State& state) {
  vv::RenderDevice* device = Device();
  std::vector<uint8_t> data(64 * 32, 0x5A);
  vv::VertexBuffer* ring = device->GetDynamicVertexBuffer(kFormat, 32);
  for (auto _ : state) {
    void* p = ring->LockAppend(uint32_t(data.size()));
    std::memcpy(p, data.data(), data.size());
    ring->Unlock();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(data.size()));
  device->Present();
}
BENCHMARK(BM_RingAppend);

// The 2-D batch: 1024 textured 8 x 8-pixel quads a frame through AddQuad,
// drawn 256 at a time with the default shader (without a shader library the
// basic program stands in, as it does when the benchmark cannot find one).
void BM_Batch2DQuads(benchmark::State& state) {
  vv::RenderDevice* device = Device();
  if (!device->GetShader(15) && std::getenv("VELVANE_SOURCE_DIR")) {
    const std::string dir = std::string(std::getenv("VELVANE_SOURCE_DIR")) + "/demo/archive/data/shader/";
    device->LoadShaders((dir + "shaderlib_pro.ini").c_str(), dir.c_str());
  }
  const int quads = 1024;
  std::vector<vv::Vertex2D> v(4 * quads);
  for (int q = 0; q < quads; ++q) {
    const float x = float(q % 64) * 10, y = float(q / 64) * 10;
    v[4 * q + 0] = {x, y, 1, 0xFFFF8040u, 0, 0};
    v[4 * q + 1] = {x + 8, y, 1, 0xFFFF8040u, 1, 0};
    v[4 * q + 2] = {x + 8, y + 8, 1, 0xFFFF8040u, 1, 1};
    v[4 * q + 3] = {x, y + 8, 1, 0xFFFF8040u, 0, 1};
  }
  vv::Material material;
  material.blendMode = 1;
  device->BeginScene(0);
  for (auto _ : state) {
    device->Begin2D();
    device->Set2DMaterial(&material);
    for (int q = 0; q < quads; ++q) device->AddQuad(&v[size_t(4 * q)]);
    device->End2D();
    vv::gl::Finish();
  }
  device->EndScene();
  state.SetItemsProcessed(state.iterations() * quads);
  state.SetLabel(device->GetShader(15) ? "shader library" : "basic program");
  device->Present();
}
BENCHMARK(BM_Batch2DQuads)->Unit(benchmark::kMicrosecond);

// Text: 16 lines of 64 characters drawn through a font (queued as commands,
// replayed into the 2-D batch, drawn), per glyph.
void BM_FontGlyphs(benchmark::State& state) {
  vv::RenderDevice* device = Device();
  vv::FontData data;
  data.cellHeight = 12;
  data.lineHeight = 14;
  data.glyphIndex.assign(128, 0);
  for (int c = 32; c < 128; ++c) data.glyphIndex[size_t(c)] = uint16_t(c - 31);
  for (int g = 0; g <= 96; ++g) {
    const float u = float(g % 16) / 16, v = float(g / 16) / 8;
    data.glyphs.push_back({u, v, u + 1.0f / 16, v + 1.0f / 8, 1, 7, 8, 0});
  }
  vv::Image image;
  std::vector<uint32_t> white(128 * 128, 0xFFFFFFFFu);
  image.SetFromArgb(white.data(), 128, 128, 18);
  vv::Font font(data, device->CreateTextureFromImage(nullptr, image, 0));
  std::u16string line;
  for (int i = 0; i < 64; ++i) line += char16_t(u'A' + i % 58);
  device->BeginScene(0);
  for (auto _ : state) {
    for (int row = 0; row < 16; ++row) font.DrawString(line.c_str(), 4, float(row * 14));
    vv::gl::Finish();
  }
  device->EndScene();
  state.SetItemsProcessed(state.iterations() * 16 * 64);
  device->Present();
}
BENCHMARK(BM_FontGlyphs)->Unit(benchmark::kMicrosecond);

void BM_TgaRunLengthRead(benchmark::State& state) {
  std::vector<uint32_t> argb(512 * 512);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | uint32_t((i / 7) * 0x030201);
  vv::Image image;
  image.SetFromArgb(argb.data(), 512, 512, 18);
  const std::vector<uint8_t> file = vv::WriteTga(image, {true, false});
  for (auto _ : state) {
    vv::Image out;
    benchmark::DoNotOptimize(vv::LoadTgaFromMemory(file.data(), file.size(), &out));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(argb.size()));
}
BENCHMARK(BM_TgaRunLengthRead)->Unit(benchmark::kMicrosecond);

void BM_DxtDecode(benchmark::State& state) {
  std::vector<uint32_t> argb(256 * 256);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = uint32_t(i * 0x01030507u);
  const std::vector<uint8_t> blocks = vv::EncodeDxt(15, argb.data(), 256, 256);
  for (auto _ : state) benchmark::DoNotOptimize(vv::DecodeDxt(15, blocks.data(), 256, 256));
  state.SetItemsProcessed(state.iterations() * int64_t(argb.size()));
}
BENCHMARK(BM_DxtDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
