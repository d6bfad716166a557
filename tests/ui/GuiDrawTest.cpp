/*
 * Draws images, fills, borders and whole window trees into the recording renderer and compares the
 * rectangles, colours and texture coordinates that come out. A case either calls a drawing helper
 * directly or draws the root window, then reads Rects() or Shapes() back in draw order. Records
 * pile up until the renderer is cleared, so a case that compares two drawings clears in between.
 * The later cases also follow a resource through adding, loading and deletion, where the manager,
 * the windows holding it and the queued events must agree on whether it still exists.
 */
#include <cmath>

#include "GuiTestSupport.h"
#include "TempDir.h"
#include "TestFont.h"
#include "render/TextureCache.h"
#include "ui/GuiResource.h"

namespace vv::test {
namespace {

// A window that fills its rectangle with its colour and draws the image it
// holds, as the widgets do.
class ImageWindow : public ProbeWindow {
 public:
  using ProbeWindow::ProbeWindow;
  void AttachResource(GuiResource* resource) override { image = resource; }
  // Detaching some other resource must not drop the image held here, hence the comparison.
  void DetachResource(GuiResource* resource) override {
    if (image == resource) image = nullptr;
  }
  // BeginDraw decides whether this window's own content belongs to the layer, but Window::Draw
  // runs for every layer, so children on other layers still get their turn. ProbeWindow::Draw is
  // bypassed, so no draw notes reach the log.
  void Draw(int layer) override {
    if (BeginDraw(layer)) {
      const GuiPoint a = GetAbsolutePosition();
      if (image) DrawResourceInWindow(image, nullptr, true, this);
      else FillRect({a.x, a.y, GetWidth(), GetHeight()}, Color());
    }
    Window::Draw(layer);
  }
  GuiResource* image = nullptr;
};

class GuiDrawTest : public GuiTest {
 protected:
  // Make() builds a plain ProbeWindow, so its steps are repeated here: push the creation table,
  // initialise from it, pop it. A null parent leaves the window outside the tree.
  ImageWindow* MakeImageWindow(Window* parent, const char* name, GuiRect r) {
    auto* w = new ImageWindow(&log);
    Push("{Name = '" + std::string(name) + "'}");
    w->InitFromScript(L);
    lua_pop(L, 1);
    w->SetPosition(r.x, r.y);
    w->SetSize(r.width, r.height);
    if (parent) parent->AddChild(w);
    return w;
  }
  static std::vector<float> Corners(const Rect2D& r) { return {r.x0, r.y0, r.x1, r.y1}; }
};

TEST_F(GuiDrawTest, ImageWithoutStretchKeepsItsShapeCentredInTheWindow) {
  GuiResource* wide = Image("wide", 64, 32);
  GuiResource* small = Image("small", 16, 8);
  Window* w = Make();
  w->SetPosition(100, 50);
  w->SetSize(32, 32);
  // The scale is the smaller of the two side ratios, here min(32 / 64, 32 / 32) = 0.5, but a small
  // image is not enlarged. It keeps 16 x 8 and is offset by (32 - 16) / 2 = 8 and (32 - 8) / 2 =
  // 12.
  DrawResourceInWindow(wide, nullptr, false, w);
  DrawResourceInWindow(small, nullptr, false, w);
  DrawResourceInWindow(wide, nullptr, true, w);
  const auto rects = renderer.Rects();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(Corners(rects[0]), (std::vector<float>{100, 58, 132, 74}));   // 32 x 16, 8 from the top
  EXPECT_EQ(Corners(rects[1]), (std::vector<float>{108, 62, 124, 70}));   // smaller: its own size
  EXPECT_EQ(Corners(rects[2]), (std::vector<float>{100, 50, 132, 82}));
  // Each quad is one batch with the resource's material holding the texture.
  ASSERT_EQ(renderer.entries.size(), 12u);
  // Three quads of four entries each make the 12: the first batch opens at entry 0, has its
  // material in entry 1 and closes at entry 3.
  EXPECT_EQ(renderer.entries[0].op, RecordingRenderer::Op::kBegin2D);
  EXPECT_EQ(renderer.entries[1].material, wide->GetMaterial());
  EXPECT_EQ(wide->GetMaterial()->textures[0]->width, 64);
  EXPECT_EQ(renderer.entries[3].op, RecordingRenderer::Op::kEnd2D);
}

TEST_F(GuiDrawTest, PulseSwingsBetweenZeroAnd128FromItsStart) {
  // The expected values fit 64 + 64 * sin(5 * t): at pi / 10 the sine is 1 and gives 128, at 3 *
  // pi / 10 it is -1 and gives 0.
  const float quarter = 3.14159265f / 10;   // a quarter of 2 pi / 5
  EXPECT_EQ(PulseAlphaAt(0), 64);
  EXPECT_EQ(PulseAlphaAt(quarter), 128);
  EXPECT_EQ(PulseAlphaAt(2 * quarter), 64);
  EXPECT_EQ(PulseAlphaAt(3 * quarter), 0);
  EXPECT_EQ(PulseAlphaAt(4 * quarter), 64);

  GuiResource* image = Image("button", 32, 32);
  // Started at the manager's current time and drawn with no Update between, the pulse is at its
  // beginning, where the alpha is 64, the 0x40 in the colour below.
  image->StartPulse(manager->GetTime());
  DrawResource({10, 10, 32, 32}, image, nullptr);
  auto rects = renderer.Rects();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[1].color, 0x40E1AF00u);   // the flat highlight over the image
  EXPECT_EQ(Corners(rects[1]), Corners(rects[0]));
  image->StopPulse();
  renderer.Clear();
  DrawResource({10, 10, 32, 32}, image, nullptr);
  EXPECT_EQ(renderer.Rects().size(), 1u);
}

TEST_F(GuiDrawTest, QuadsWhollyOffTheScreenAreNotSent) {
  struct Case {
    GuiRect rect;
    bool sent;
  };
  // The limits are inclusive on a 640 x 480 screen: an edge exactly at 0, 640 or 480 still counts
  // as on it, and one pixel further does not.
  const Case cases[] = {
      {{-11, 0, 10, 10}, false},  // right edge at -1
      {{-10, 0, 10, 10}, true},   // touching 0
      {{0, -11, 10, 10}, false},
      {{0, -10, 10, 10}, true},
      {{641, 0, 10, 10}, false},
      {{640, 0, 10, 10}, true},
      {{0, 481, 10, 10}, false},
      {{0, 480, 10, 10}, true},
  };
  for (const Case& c : cases) {
    renderer.Clear();
    FillRect(c.rect, 0xFFFFFFFFu);
    EXPECT_EQ(renderer.Rects().size(), c.sent ? 1u : 0u) << c.rect.x << ", " << c.rect.y;
  }
  // A free quad is tested by its first and third corners.
  renderer.Clear();
  const uint32_t colors[4] = {1, 2, 3, 4};
  // Both tested corners, (-20, -20) and (-1, -1), lie off the screen, so nothing is sent. In the
  // next quad the third corner, (0.4, 0.6), is on it, and that is enough. The colours have zero
  // alpha, which does not stop a quad from being sent.
  const float off[8] = {-20, -20, -10, -20, -1, -1, -20, -10};
  DrawFreeQuad(off, colors);
  const float on[8] = {-20, -20, 10, -20, 0.4f, 0.6f, -20, 10};
  DrawFreeQuad(on, colors);
  const auto shapes = renderer.Shapes();
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].quad[2].x, 0);   // rounded to whole pixels
  EXPECT_EQ(shapes[0].quad[2].y, 1);
}

TEST_F(GuiDrawTest, GlobalAlphaHalvesOpacityExceptUnderIgnoreGlobalAlpha) {
  manager->SetGlobalAlpha(0.5f);
  Window* root = manager->GetRoot();
  ImageWindow* plain = MakeImageWindow(root, "Plain", {0, 0, 10, 10});
  ImageWindow* ignoring = MakeImageWindow(root, "Ignoring", {20, 0, 10, 10});
  ignoring->SetStyleFlags(kStyleIgnoreGlobalAlpha);
  // This child has no flag of its own and must take the exemption from its parent. The window
  // added after it must be halved again, which shows that the exemption ends with the subtree.
  MakeImageWindow(ignoring, "Inside", {0, 0, 5, 5});
  MakeImageWindow(root, "After", {40, 0, 10, 10});
  for (Window* w : root->Children()) w->SetColor(0xFF102030u);
  ignoring->Children()[0]->SetColor(0xFF102030u);
  for (int layer = 0; layer < kWindowLayers; ++layer) root->Draw(layer);
  std::vector<uint32_t> colors;
  for (const Rect2D& r : renderer.Rects()) colors.push_back(r.color);
  EXPECT_EQ(colors, (std::vector<uint32_t>{0x80102030u, 0xFF102030u, 0xFF102030u, 0x80102030u}));
  EXPECT_FALSE(GuiDrawing().ignoreGlobalAlpha);
  EXPECT_EQ(plain->Color(), 0xFF102030u);

  // Corner colours: top-left, top-right, bottom-right, bottom-left, each
  // with the global alpha.
  renderer.Clear();
  // The low bytes number the corners, so a wrong order would show. The alphas 255, 255, 128 and 0
  // halve to 128, 128, 64 and 0.
  const uint32_t corners[4] = {0xFF000001u, 0xFF000002u, 0x80000003u, 0x00000004u};
  FillRectVertexColors({1, 2, 3, 4}, corners);
  const auto shapes = renderer.Shapes();
  ASSERT_EQ(shapes.size(), 1u);
  const Vertex2D* q = shapes[0].quad;
  EXPECT_EQ(std::vector<uint32_t>({q[0].color, q[1].color, q[2].color, q[3].color}),
            (std::vector<uint32_t>{0x80000001u, 0x80000002u, 0x40000003u, 0x00000004u}));
  EXPECT_EQ(std::vector<float>({q[0].x, q[1].x, q[2].y, q[3].y}), (std::vector<float>{1, 4, 6, 6}));
  EXPECT_FALSE(GuiDrawing().vertexColorsOn);
}

TEST_F(GuiDrawTest, AtGuiScaleTwoEveryRectangleDoubles) {
  std::unique_ptr<Font> font = MakeTestFont();
  GuiResource* text = manager->NewFontResource("SystemFont", font.get());
  GuiResource* image = Image("image", 16, 16);
  GuiResource* color = new GuiResource("fill", kResourceColor, "", kResourceFromScript, 0xFF00FF00u);
  manager->AddResource(color);
  // Lua turns each \0 into a zero byte, so the title is two 16-bit characters, one for each glyph
  // expected below.
  Window* w = Make("{Title = 'H\\0i\\0', TitleCentering = 3}");
  w->SetPosition(100, 50);
  w->SetSize(100, 40);
  auto scene = [&] {
    renderer.Clear();
    DrawResourceInWindow(text, nullptr, true, w);
    DrawResourceInWindow(image, nullptr, false, w);
    DrawResource({3, 4, 5, 6}, color, nullptr);
    FillRect({7, 8, 9, 10}, 0xFFFFFFFFu);
    std::vector<float> corners;
    for (const Rect2D& r : renderer.Rects())
      for (float v : Corners(r)) corners.push_back(v);
    return corners;
  };
  const std::vector<float> one = scene();
  ASSERT_EQ(one.size(), 5u * 4);
  // The title: two 8 x 16 glyphs centred in the window.
  EXPECT_EQ(std::vector<float>(one.begin(), one.begin() + 4), (std::vector<float>{142, 62, 150, 78}));
  // Twice 640 x 480 gives a scale of 2. The window and the rectangles passed in keep their old
  // numbers, and only what reaches the renderer doubles.
  SetGuiScreenSize(1280, 960);
  const std::vector<float> two = scene();
  ASSERT_EQ(two.size(), one.size());
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(two[i], 2 * one[i]) << i;
  EXPECT_EQ(font->scaleX, 1.0f);   // the font's own scale is put back
}

TEST_F(GuiDrawTest, BordersComeFromTheNamedPiecesCentreFirst) {
  GuiResource* centre = Image("border_centre", 1, 1);
  // The pieces differ in size and five of the nine are absent. The up-left one insets the centre
  // by 4 and 6 on both sides, giving 110 - 4 = 106 and 70 - 6 = 64. With no up-right piece, the
  // top edge runs on to 110.
  Image("border_up_left", 4, 6);
  Image("border_up", 2, 5);
  Image("border_down_right", 3, 2);
  ImageWindow* w = MakeImageWindow(manager->GetRoot(), "Boxed", {10, 20, 100, 50});
  w->image = centre;   // its own content is drawn after the borders
  w->SetStyleFlags(kStyleShowBorders);
  w->SetProperty(kPropertyLayer, 0);
  manager->GetRoot()->Draw(0);
  std::vector<std::vector<float>> rects;
  for (const Rect2D& r : renderer.Rects()) rects.push_back(Corners(r));
  EXPECT_EQ(rects, (std::vector<std::vector<float>>{
                       {14, 26, 106, 64},    // centre: inside the up-left piece on every side
                       {10, 20, 14, 26},     // up-left
                       {14, 20, 110, 25},    // up: from the up-left piece to the right edge
                       {107, 68, 110, 70},   // down-right
                       {10, 20, 110, 70},    // the window's own image
                   }));
  // A style with its borders off draws none.
  WindowStyle* plain = manager->NewWindowStyle("plain");
  // The window keeps its own show-borders flag, so the one rectangle left, its image, shows that
  // the style's setting can turn borders off.
  plain->borders = 0;
  w->SetWindowStyle(plain);
  renderer.Clear();
  manager->GetRoot()->Draw(0);
  EXPECT_EQ(renderer.Rects().size(), 1u);
}

TEST_F(GuiDrawTest, DeletedResourceIsLetGoByTheWindowsHoldingIt) {
  GuiResource* image = Image("portrait", 8, 8);
  GuiResource* other = Image("other", 8, 8);
  Window* root = manager->GetRoot();
  ImageWindow* holder = MakeImageWindow(root, "Holder", {0, 0, 10, 10});
  ImageWindow* later = MakeImageWindow(root, "Later", {20, 0, 10, 10});
  manager->AttachResourceToWindow(holder, image);
  root->AttachResource(other);   // the background
  // This attach waits in the queue with a pointer to the image. Deleting the image must drop the
  // event too, or the later Update would hand the window a dangling pointer.
  manager->PostEvent(manager->NewEvent(kGuiAttachResource, image), later, nullptr);
  ASSERT_EQ(holder->image, image);
  manager->DeleteResource(image);
  EXPECT_EQ(holder->image, nullptr);
  EXPECT_EQ(manager->FindResource("portrait"), nullptr);
  EXPECT_EQ(manager->Resources(), std::vector<GuiResource*>{other});
  manager->EnterMenu();
  manager->Update();   // the queued attach went with the resource
  EXPECT_EQ(later->image, nullptr);
  for (int layer = 0; layer < kWindowLayers; ++layer) root->Draw(layer);
  // Both windows fill their colour; the root draws its background.
  const auto rects = renderer.Rects();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(Corners(rects[0]), (std::vector<float>{0, 0, 640, 480}));
  EXPECT_EQ(rects[0].color, 0xFFFFFFFFu);
  manager->DeleteResource(other);
  EXPECT_EQ(manager->GetRoot()->Background(), nullptr);
}

TEST_F(GuiDrawTest, ResourcesLoadThroughTheTextureCacheInTheirBucket) {
  TempDir dir;
  const std::string path = dir.Write("menu/button.tga", "not read: the cache only creates the texture");
  Acquired<TextureCache> cache;
  manager->SetTextureBucket(5);
  // Both resources name the same file, so the load must leave one texture in bucket 5, shared by
  // the two materials.
  auto* button = new GuiResource("button", kResourceBitmap, path);
  auto* sub = new GuiResource("part", kResourceSubBitmap, path);
  sub->SetKindAfterLoad(kResourceBitmapActive);
  // The part starts halfway across and covers half of each side, so 128 x 64 gives a size of 64 x
  // 32.
  sub->SetSubRect(0.5f, 0, 0.5f, 0.5f);
  sub->SetOriginalSize(128, 64);
  // Resources added until the group is set back to null belong to it, so the backdrop added later
  // is not among the two collected.
  manager->SetGroup("Garage");
  EXPECT_TRUE(manager->AddResource(button));
  EXPECT_TRUE(manager->AddResource(sub));
  manager->SetGroup(nullptr);
  // The manager refuses this one and does not take it over, so it can live on the stack.
  GuiResource second("button", kResourceColor, "");
  EXPECT_FALSE(manager->AddResource(&second));   // a second name is not added
  EXPECT_EQ(manager->FindResource("button"), button);
  EXPECT_FALSE(manager->TextureRequested());
  EXPECT_EQ(button->Width(), 0);   // no data before the load
  EXPECT_TRUE(manager->LoadResources());
  EXPECT_TRUE(manager->TextureRequested());
  EXPECT_EQ(button->GetState(), kResourceReady);
  EXPECT_EQ(cache->Count(5), 1u);
  DeviceTexture* texture = button->GetMaterial()->textures[0];
  EXPECT_EQ(texture->flags, kGuiTextureFlags);
  EXPECT_EQ(sub->GetMaterial()->textures[0], texture);
  EXPECT_EQ(sub->Kind(), kResourceBitmapActive);
  EXPECT_EQ(sub->Width(), 64);
  EXPECT_EQ(sub->Height(), 32);
  // A full-screen picture needs the render device: without one it stays
  // unloaded, and the load names the file.
  auto* large = new GuiResource("backdrop", kResourceBitmapLarge, "menu/backdrop.tga");
  manager->AddResource(large);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(manager->LoadResources());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("'menu/backdrop.tga'"), std::string::npos);
  EXPECT_FALSE(large->HasData());
  EXPECT_NE(large->GetState(), kResourceReady);
  DrawResource({0, 0, 640, 480}, large, nullptr);
  EXPECT_TRUE(renderer.entries.empty());
  std::vector<GuiResource*> garage;
  manager->CollectResourcesOfGroup("Garage", &garage);
  EXPECT_EQ(garage.size(), 2u);

  // A sub-image draws its part of the texture, and a part of that part.
  DrawResource({0, 0, 10, 10}, sub, nullptr);
  // The part is relative to the sub-image: its right edge is 0.5 + 0.5 * 0.5 = 0.75 of the
  // texture. The x of 0.4 is rounded to pixel 0.
  const float half[4] = {0, 0, 0.5f, 1};
  DrawResourcePart({0.4f, 0, 10, 10}, sub, half, nullptr);
  const auto rects = renderer.Rects();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(std::vector<float>({rects[0].tu0, rects[0].tv0, rects[0].tu1, rects[0].tv1}),
            (std::vector<float>{0.5f, 0, 1, 0.5f}));
  EXPECT_EQ(std::vector<float>({rects[1].tu0, rects[1].tu1, rects[1].x0}), (std::vector<float>{0.5f, 0.75f, 0}));
}

}  // namespace
}  // namespace vv::test
