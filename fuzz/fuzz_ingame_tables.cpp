// Runs arbitrary text, under the data scripts' instruction and memory
// budget, as the two rectangle tables of the in-race pictures
// ("data/Menu/race_start_items.qed" and "data/menu/ingame_box_pieces.qed"):
// a table is read whole or refused with a fatal message naming the key, and
// what is read is finite and within the largest texture.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "FuzzDataFile.h"
#include "hud/InGameTables.h"
#include "hud/InGameWidget.h"
#include "render/SpriteAtlas.h"

namespace {

constexpr const char* const kStartKeys[] = {"start_three", "start_two", "start_one", "go", "finish", "finish_blur"};

void Read(const char* path, const char* name, const char* const* keys, size_t count) {
  try {
    const vv::RectTable table = vv::ReadRectTableFile(path, name, keys, count);
    if (!(table.width > 0) || !(table.height > 0)) std::abort();
    for (size_t k = 0; k < count; ++k)
      for (float v : table.rects[k])
        if (!std::isfinite(v) || std::fabs(v) > vv::kMaxAtlasTexels) std::abort();
  } catch (const vv::fuzz::Fatal&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "ingame-tables",
                               "race_start_items_size = {256, 256}\n"
                               "race_start_items = { start_three = {0, 0, 64, 64}, start_two = {65, 0, 64, 64},\n"
                               "  start_one = {130, 0, 64, 64}, go = {0, 65, 128, 64}, finish = {0, 130, 256, 64},\n"
                               "  finish_blur = {0, 195, 256, 60} }\n"
                               "ingame_box_pieces_size = {256, 32}\n"
                               "ingame_box_pieces = { ingame_top_left_solid = {0, 0, 16, 16} }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile("data/Menu/race_start_items.qed", data, size)) return 0;
  Read("data/Menu/race_start_items.qed", "race_start_items", kStartKeys, std::size(kStartKeys));
  if (!vv::fuzz::PrepareDataFile("data/menu/ingame_box_pieces.qed", data, size)) return 0;
  Read("data/menu/ingame_box_pieces.qed", "ingame_box_pieces", vv::BoxPieces::kNames, vv::BoxPieces::kCount);
  return 0;
}
