/*
 * Checks the render device by drawing into a 64 x 48 back buffer and comparing what is read back
 * with coverage worked out by hand. The drawing tests pass a SurfaceRecord to DrawSurfaceRecord,
 * then read pixels or the write position of a dynamic ring. The fixture's device is shared by the
 * whole suite, so ring offsets, frame counts and buffer memory carry over between tests; a test
 * therefore compares with a value taken beforehand, or calls Present first to rewind. The last
 * test makes its own device and takes it through failed creation, creation and shutdown.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "platform/Display.h"
#include "render/BmpFile.h"

namespace vv::test {
namespace {

// The layout has to match kFvfXyzRhw | kFvfDiffuse: four floats and a packed ARGB colour, 20 bytes
// without padding. A field added here would no longer fit the format given to the device.
struct ColorVertex {
  float x, y, z, rhw;
  uint32_t color;
};

// The record keeps only the pointer, so the array must outlive each draw. Count should be a
// multiple of three: 7 would give two triangles and leave one vertex unused.
SurfaceRecord ColorTriangles(const ColorVertex* v, uint32_t count) {
  SurfaceRecord s;
  s.vertexFormat = kFvfXyzRhw | kFvfDiffuse;
  s.vertexStride = sizeof(ColorVertex);
  s.primitiveType = kTriangleList;
  s.vertexCount = count;
  s.primitiveCount = count / 3;
  s.vertices = v;
  return s;
}

TEST_F(RenderTest, ClearFillsTheBackBufferWithTheColour) {
  Device().Clear(0xFF336699u, 1.0f, kClearTarget);
  for (uint32_t p : Pixels()) ASSERT_EQ(p, 0xFF336699u);
}

TEST_F(RenderTest, ClearCoversTheViewportOnly) {
  Device().SetViewport(8, 4, 16, 8, 0);
  Device().Clear(0xFFFFFFFFu, 1.0f, kClearTarget);
  Device().SetViewport(0, 0, kWidth, kHeight, 0);
  std::vector<uint32_t> pixels = Pixels();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Left 8 plus width 16 gives columns 8 to 23, and top 4 plus height 8 gives rows 4 to 11.
      // Outside them the opaque black from SetUp must survive.
      const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
      ASSERT_EQ(pixels[y * kWidth + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
}

// A pre-transformed triangle from the dynamic ring covers exactly the pixels
// whose centres (whole coordinates, rows from the top) lie inside it.
TEST_F(RenderTest, RingTriangleCoversItsComputedPixels) {
  const ColorVertex v[3] = {{9.7f, 9.7f, 0.5f, 1, 0xFFFF0000u},
                            {30.1f, 9.7f, 0.5f, 1, 0xFFFF0000u},
                            {9.7f, 30.1f, 0.5f, 1, 0xFFFF0000u}};
  SurfaceRecord s = ColorTriangles(v, 3);
  s.flags = kSurfaceVerticesChanged;
  // Asked for with the record's own format and stride, so that the write position counts in its
  // 20-byte vertices and moves by exactly 3.
  VertexBuffer* ring = Device().GetDynamicVertexBuffer(s.vertexFormat, s.vertexStride);
  const uint32_t before = ring->writePosition;
  Device().DrawSurfaceRecord(s);
  EXPECT_EQ(ring->writePosition, before + 3);
  EXPECT_EQ(s.flags & kSurfaceVerticesChanged, 0u);
  std::vector<uint32_t> pixels = Pixels();
  int covered = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The slanted edge runs along x + y = 39.8, so 39 is the largest whole sum inside, and 9.7
      // makes 10 the first centre. Row 10 covers x = 10 to 29, which is 20 pixels, and each row
      // below has one fewer: 20 + 19 + ... + 1 = 210. No centre lies on an edge, so the result
      // does not depend on a fill rule.
      const bool inside = x >= 10 && y >= 10 && x + y <= 39;
      covered += inside;
      ASSERT_EQ(pixels[y * kWidth + x], inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
    }
  EXPECT_EQ(covered, 210);
}

// Untransformed positions go through p x M with the translation in row 3;
// clip-space y points up the screen.
TEST_F(RenderTest, TransformedPositionsUseRowVectors) {
  struct Vertex {
    float x, y, z;
    uint32_t color;
  };
  const Vertex quad[4] = {{0, 0, 0.5f, 0xFF00FFFFu}, {1, 0, 0.5f, 0xFF00FFFFu}, {1, 1, 0.5f, 0xFF00FFFFu},
                          {0, 1, 0.5f, 0xFF00FFFFu}};
  Matrix4 m;
  // Moves the unit square to x from -1 to 0 with y from 0 to 1, the upper left quarter of the
  // screen: columns 0 to 31, rows 0 to 23. The four pixels probed below sit just inside and just
  // outside it.
  m.SetTranslation({-1, 0, 0});
  Device().SetBasicTransform(m);
  DrawQuad(quad, kFvfXyz | kFvfDiffuse, sizeof(Vertex));
  // The transform stays set on the shared device, so it is put back for later tests.
  Device().SetBasicTransform(Matrix4::Identity());
  EXPECT_EQ(PixelAt(0, 0), 0xFF00FFFFu);
  EXPECT_EQ(PixelAt(kWidth / 2 - 1, kHeight / 2 - 1), 0xFF00FFFFu);
  EXPECT_EQ(PixelAt(kWidth / 2, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(0, kHeight / 2), 0xFF000000u);
}

// Two quads in a static buffer drawn through the shared quad indices, the
// second by its base vertex.
TEST_F(RenderTest, IndexedDrawWithBaseVertex) {
  VertexBuffer* vb = Device().CreateVertexBuffer(kFvfXyzRhw | kFvfDiffuse, sizeof(ColorVertex), 8, kUsageWriteOnly,
                                                 kPoolManaged);
  auto* v = static_cast<ColorVertex*>(vb->LockRange(0, 0, 0));
  ASSERT_NE(v, nullptr);
  auto quad = [](ColorVertex* q, float x0, float y0, float x1, float y1, uint32_t c) {
    // Shifting the corners by half a pixel makes the quad cover [x0, x1) x [y0, y1): 10 to 14
    // becomes 9.5 to 13.5 and takes in the centres 10 to 13.
    q[0] = {x0 - 0.5f, y0 - 0.5f, 0.5f, 1, c};
    q[1] = {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, c};
    q[2] = {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, c};
    q[3] = {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, c};
  };
  quad(v, 0, 0, 4, 4, 0xFF00FF00u);
  quad(v + 4, 10, 20, 14, 22, 0xFF0000FFu);
  // The lock must be closed before the buffer is drawn from, and v must not be used after it.
  ASSERT_TRUE(vb->Unlock());
  SurfaceRecord s;
  s.vertexFormat = vb->vertexFormat;
  s.vertexStride = vb->stride;
  s.primitiveType = kTriangleList;
  s.vertexBuffer = vb;
  s.indexBuffer = Device().GetDynamicIndexBuffer();
  s.vertexCount = 4;
  s.primitiveCount = 2;
  s.indexCount = 6;
  // Added to each index, so that 0 to 3 reach vertices 4 to 7. The first quad is then not drawn,
  // which the black pixel at (0, 0) confirms.
  s.baseVertex = 4;
  Device().DrawSurfaceRecord(s);
  EXPECT_EQ(PixelAt(0, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(10, 20), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(13, 21), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(14, 21), 0xFF000000u);
  EXPECT_EQ(PixelAt(13, 22), 0xFF000000u);

  // Raw indices go through the dynamic index ring.
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  // With no index buffer set, the record's raw array supplies the indices. Base vertex 0 makes the
  // same numbers name the first quad, whose last pixel is (3, 3).
  s.indexBuffer = nullptr;
  s.indices = indices;
  s.baseVertex = 0;
  Device().DrawSurfaceRecord(s);
  EXPECT_EQ(PixelAt(3, 3), 0xFF00FF00u);
  vb->Release();
}

TEST_F(RenderTest, ScreenshotFileEqualsTheBackBuffer) {
  const ColorVertex v[3] = {{2, 2, 0.5f, 1, 0xFF20C040u}, {60, 5, 0.5f, 1, 0xFF4080F0u}, {5, 45, 0.5f, 1, 0xFFFFFF00u}};
  SurfaceRecord s = ColorTriangles(v, 3);
  Device().DrawSurfaceRecord(s);
  const std::string path = TempPath("screenshot.bmp");
  ASSERT_TRUE(Device().SaveScreenshot(path.c_str()));
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  std::vector<uint32_t> pixels = Pixels();
  ASSERT_EQ(file, WriteBmp(pixels.data(), kWidth, kHeight));
  // Read the file by hand: 24-bit rows from the bottom, padded to 4 bytes.
  ASSERT_EQ(file.size(), 54u + kWidth * 3 * kHeight);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[28], 24);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // A row takes 64 x 3 = 192 bytes, already a multiple of 4, so the offset needs no padding; a
      // width of 63 would. The top row comes last in the file, at 54 + 47 x 192 = 9078. Bytes run
      // blue, green, red, and alpha is filled in because the file has none.
      const uint8_t* p = &file[54 + (kHeight - 1 - y) * kWidth * 3 + x * 3];
      const uint32_t color = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
      ASSERT_EQ(color, pixels[y * kWidth + x]) << x << "," << y;
    }
}

TEST_F(RenderTest, PresentCountsFramesAndRewindsTheRings) {
  const ColorVertex v[3] = {{0, 0, 0, 1, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 1, 0}};
  SurfaceRecord s = ColorTriangles(v, 3);
  Device().DrawSurfaceRecord(s);
  EXPECT_GT(Device().GetDynamicVertexBuffer(s.vertexFormat, s.vertexStride)->writeOffset, 0u);
  const uint32_t frames = Device().FrameCount();
  ASSERT_TRUE(Device().Present());
  EXPECT_EQ(Device().FrameCount(), frames + 1);
  VertexBuffer* ring = Device().GetDynamicVertexBuffer(s.vertexFormat, s.vertexStride);
  EXPECT_EQ(ring->writeOffset, 0u);
  EXPECT_EQ(ring->freeBytes, ring->sizeBytes);
  EXPECT_EQ(Device().GetDynamicIndexBuffer0()->writeOffset, 0u);
}

TEST_F(RenderTest, DynamicRingStrideAndOverflow) {
  ASSERT_TRUE(Device().Present());  // rewinds
  VertexBuffer* ring = Device().GetDynamicVertexBuffer(kFvfXyz, 24);
  ASSERT_NE(ring->LockAppend(5 * 24), nullptr);
  EXPECT_EQ(ring->writePosition, 0u);  // the data starts here
  ASSERT_TRUE(ring->Unlock());
  EXPECT_EQ(ring->writePosition, 5u);
  // A change of stride rounds the position up to a whole vertex: 5 x 24 = 120 bytes is 3.75
  // vertices of 32, so writing goes on at vertex 4, byte 128. The counts follow the new stride
  // too: 1048576 / 32 = 32768.
  ring = Device().GetDynamicVertexBuffer(kFvfXyz, 32);
  EXPECT_EQ(ring->writePosition, 4u);
  EXPECT_EQ(ring->writeOffset, 128u);
  EXPECT_EQ(ring->count, 32768u);
  EXPECT_EQ(ring->freeBytes, 1048576u - 128u);
  EXPECT_EQ(ring->freeCount, 32768u - 4u);

  // More than is free: back to the start (a discarding lock) and go on from there.
  ASSERT_NE(ring->LockAppend(ring->freeBytes + 32), nullptr);
  EXPECT_EQ(ring->writeOffset, 0u);
  ASSERT_TRUE(ring->Unlock());
  // The request was 1048576 - 128 + 32 bytes, 32 more than were free. Written from offset 0, it
  // ends 96 bytes before the end of the ring.
  EXPECT_EQ(ring->writeOffset, 1048576u - 96u);
  // A lock that fails leaves the ring where it was.
  EXPECT_EQ(ring->LockAppend(2 * 1048576u), nullptr);
  EXPECT_EQ(ring->lastLockSize, 0u);
  ASSERT_TRUE(Device().Present());
}

TEST_F(RenderTest, ResetKeepsManagedBuffersAndRecreatesDefaultPoolOnes) {
  VertexBuffer* managed = Device().CreateVertexBuffer(kFvfXyz, 12, 4, 0, kPoolManaged);
  VertexBuffer* model = Device().CreateVertexBuffer(kFvfXyz, 12, 4, kUsageWriteOnly, kPoolDefault);
  // Twelve floats are 48 bytes, which fill each buffer of 4 vertices of 12 bytes exactly.
  const float data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (VertexBuffer* b : {managed, model}) {
    void* p = b->LockRange(0, 0, 0);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, data, sizeof(data));
    ASSERT_TRUE(b->Unlock());
    EXPECT_FALSE(b->contentsLost);
  }
  const size_t memory = Device().GetBufferMemory();
  // A managed buffer has to keep its driver object as well as its bytes through the reset. The
  // default-pool buffer only needs to have an object again, with contentsLost telling its owner to
  // refill it.
  const uint32_t managedObject = managed->object;
  Device().MarkLost();
  ASSERT_TRUE(Device().Present());  // runs the reset
  EXPECT_EQ(Device().GetBufferMemory(), memory);
  EXPECT_EQ(managed->object, managedObject);
  EXPECT_FALSE(managed->contentsLost);
  const void* p = managed->LockRange(0, 0, kLockReadOnly);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, data, sizeof(data)), 0);
  managed->Unlock();
  EXPECT_NE(model->object, 0u);
  EXPECT_TRUE(model->contentsLost);
  EXPECT_EQ(model->writeOffset, 0u);

  // The device's lists follow their buffers.
  const size_t before = Device().GetBufferMemory();
  model->Release();
  managed->Release();
  EXPECT_EQ(Device().GetBufferMemory(), before - 2 * 48);
}

// A device of its own (no fixture device exists between suites).
TEST(RenderDevice, FailedCreationRetriesAndBorderlessWindowsTakeTheDesktop) {
  std::vector<platform::DisplayInfo> displays = platform::QueryDisplays();
  ASSERT_FALSE(displays.empty());
  RenderDevice device;
  device.ReadAdapterInfo(displays[0]);
  ASSERT_FALSE(device.Modes().empty());
  // Left at its defaults, this mode must make creation fail. The same device object is used again
  // below, so a failed attempt followed by Shutdown must not block the next one.
  DisplayMode bad;
  EXPECT_EQ(device.CreateWindowAndDevice(nullptr, "test", bad, 0, 0, kDeviceWindowed), nullptr);
  EXPECT_FALSE(device.Ready());
  device.Shutdown();
  EXPECT_EQ(CurrentRenderer(), nullptr);

  DisplayMode mode;
  mode.width = 640;
  mode.height = 480;
  mode.raw = {640, 480, 0, platform::DisplayFormat::X8R8G8B8};
  ASSERT_NE(device.CreateWindowAndDevice(nullptr, "test", mode, 0, 0, kDeviceWindowed | kDeviceBorderless), nullptr);
  EXPECT_TRUE(device.Ready());
  EXPECT_EQ(CurrentRenderer(), &device);
  // The mode asked for 640 x 480, but the borderless flag makes the desktop size win.
  EXPECT_EQ(device.BackBufferWidth(), displays[0].desktop.width);
  EXPECT_EQ(device.BackBufferHeight(), displays[0].desktop.height);
  EXPECT_TRUE(device.DepthClearsStencil());  // D24S8 on a 32-bit mode
  EXPECT_TRUE(device.Present());
  device.Shutdown();
  EXPECT_FALSE(device.Ready());
  EXPECT_EQ(CurrentRenderer(), nullptr);
  EXPECT_FALSE(device.Present());
}

}  // namespace
}  // namespace vv::test
