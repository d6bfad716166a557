// Runs arbitrary text as a stunt tutorial file (with an instruction budget,
// errors caught), reads the tutorial from the globals it left, then plays
// it through with confirmations and lays out every page that opens. Script
// errors are expected; crashes, counts past their bounds and layout
// outside the palette are not.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataChunk.h"
#include "game/flow/StuntTutorial.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint32_t palette[vv::StuntTutorial::kPaletteSize];
  vv::ScriptState state("fuzz");
  state.OpenLibraries();
  vv::fuzz::RunDataChunk(state, data, size, "tutorial");
  lua_State* L = state.State();

  vv::StuntTutorial tutorial;
  tutorial.Read(L);
  Check(tutorial.Pages().size() <= size_t(vv::StuntTutorial::kMaxPages));
  Check(tutorial.ReplayFile().size() < vv::StuntTutorial::kReplayFileSize);
  for (const auto& page : tutorial.Pages()) {
    Check(page.items.size() <= size_t(vv::StuntTutorial::kMaxItems));
    for (const auto& item : page.items) {
      Check(item.ColorId >= 0 && item.ColorId < vv::StuntTutorial::kPaletteSize);
      Check(item.Alpha >= 0.0f && item.Alpha <= 1.0f);
    }
  }
  for (int frame = 0; frame < 200; ++frame) {
    if (tutorial.Update(997)) {
      for (const auto& command : tutorial.Layout(640, 480, palette)) Check(!std::isnan(command.x));
      tutorial.HidePages();
    }
  }
  return 0;
}
