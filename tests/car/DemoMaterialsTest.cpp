// The demo's material textures: each is read back by the game's TGA reader,
// is the same bytes when made again, and shows a material rather than a
// test pattern (many shades, the colours it was asked for); the skins of
// two cars and of a car before and after a crash differ.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "DemoMaterials.h"
#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv::demo {
namespace {

std::vector<uint32_t> Pixels(const std::vector<uint8_t>& tga) {
  Image image;
  std::string error;
  EXPECT_EQ(LoadTgaFromMemory(tga.data(), tga.size(), &image, &error), TgaResult::kOk) << error;
  return image.ConvertToArgb();
}

// How many different colours, and the share of texels near `argb`.
size_t Shades(const std::vector<uint32_t>& p) { return std::set<uint32_t>(p.begin(), p.end()).size(); }
float Near(const std::vector<uint32_t>& p, uint32_t argb) {
  size_t n = 0;
  for (uint32_t c : p) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d += std::abs(int((c >> s) & 255) - int((argb >> s) & 255));
    n += d < 120;
  }
  return float(n) / float(p.size());
}

TEST(DemoMaterials, GroundsAreMaterialsMadeTheSameEveryTime) {
  struct Case {
    GroundMaterial kind;
    uint32_t base, detail;
    size_t minShades;
  };
  const Case cases[] = {
      {GroundMaterial::kAsphalt, 0xFF4C4C52u, 0xFF6C6C70u, 60}, {GroundMaterial::kKerb, 0xFFD02020u, 0xFFF0F0F0u, 20},
      {GroundMaterial::kGrass, 0xFF2E6E26u, 0xFF6A8A34u, 60},   {GroundMaterial::kConcrete, 0xFFB8B8B0u, 0xFF98988Eu, 40},
      {GroundMaterial::kGravel, 0xFF7A6A58u, 0xFFA89880u, 40},  {GroundMaterial::kPoolTiles, 0xFF3A78B0u, 0xFF4A90C8u, 8},
      {GroundMaterial::kSand, 0xFFD8C088u, 0xFFE8D4A0u, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    const std::vector<uint8_t> tga = GroundTga(c.kind, 64, c.base, c.detail);
    EXPECT_EQ(tga, GroundTga(c.kind, 64, c.base, c.detail));
    const std::vector<uint32_t> p = Pixels(tga);
    ASSERT_EQ(p.size(), 64u * 64u);
    EXPECT_GE(Shades(p), c.minShades);
    EXPECT_GT(Near(p, c.base) + Near(p, c.detail), 0.6f);
  }
  // The kerb's blocks are both of its colours.
  const std::vector<uint32_t> kerb = Pixels(GroundTga(GroundMaterial::kKerb, 64, 0xFFD02020u, 0xFFF0F0F0u));
  EXPECT_GT(Near(kerb, 0xFFD02020u), 0.3f);
  EXPECT_GT(Near(kerb, 0xFFF0F0F0u), 0.3f);
}

TEST(DemoMaterials, SkinsDifferByPaintLiveryNumberAndDamage) {
  const std::vector<uint8_t> a = PaintSkinTga(0xFFC02020u, 0xFFF0F0F0u, 0, 7, false);
  EXPECT_EQ(a, PaintSkinTga(0xFFC02020u, 0xFFF0F0F0u, 0, 7, false));
  EXPECT_NE(a, PaintSkinTga(0xFF2040C0u, 0xFFF0F0F0u, 0, 7, false));
  EXPECT_NE(a, PaintSkinTga(0xFFC02020u, 0xFFF0F0F0u, 1, 7, false));
  EXPECT_NE(a, PaintSkinTga(0xFFC02020u, 0xFFF0F0F0u, 0, 8, false));
  const std::vector<uint32_t> intact = Pixels(a), damaged = Pixels(PaintSkinTga(0xFFC02020u, 0xFFF0F0F0u, 0, 7, true));
  // Mostly paint, with the stripes, the roundel and its dark number.
  EXPECT_GT(Near(intact, 0xFFC02020u), 0.5f);
  EXPECT_GT(Near(intact, 0xFFF0F0F0u), 0.05f);
  EXPECT_GT(Near(intact, 0xFF181818u), 0.005f);
  // The damaged twin is darker on the whole.
  const auto brightness = [](const std::vector<uint32_t>& p) {
    uint64_t sum = 0;
    for (uint32_t c : p) sum += ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255);
    return sum;
  };
  EXPECT_LT(brightness(damaged), brightness(intact) * 9 / 10);
}

TEST(DemoMaterials, CarPartsAndDriversHaveTheirOwnLooks) {
  for (const std::vector<uint8_t>& tga : {TireTga(), RimTga(), LightsTga(false), LightsTga(true), WindowsTga(false),
                                          WindowsTga(true), InteriorTga(), PlateTga(12), DriverSkinTga(0xFF3050A0u, 0xFF1C2430u)})
    EXPECT_GE(Shades(Pixels(tga)), 3u);
  // Glass lets the cabin show through; its crazed twin less so.
  const auto alpha = [](const std::vector<uint32_t>& p) {
    uint64_t sum = 0;
    for (uint32_t c : p) sum += c >> 24;
    return sum / p.size();
  };
  const std::vector<uint32_t> glass = Pixels(WindowsTga(false)), crazed = Pixels(WindowsTga(true));
  EXPECT_LT(alpha(glass), 0xC0u);
  EXPECT_GT(alpha(crazed), alpha(glass));
  // The helmet (the top quarter) has the dark visor; the suit below has
  // none of it.
  const std::vector<uint32_t> driver = Pixels(DriverSkinTga(0xFF3050A0u, 0xFF1C2430u));
  const size_t helmet = size_t(float(driver.size()) * kHelmetRows);
  const std::vector<uint32_t> top(driver.begin(), driver.begin() + long(helmet)), suit(driver.begin() + long(helmet), driver.end());
  EXPECT_GT(Near(top, 0xFF1C2430u), 0.25f);
  EXPECT_LT(Near(suit, 0xFF1C2430u), 0.15f);
  EXPECT_GT(Near(suit, 0xFF3050A0u), 0.6f);
  EXPECT_NE(PlateTga(12), PlateTga(13));
}

}  // namespace
}  // namespace vv::demo
