// Loaders report progress after every small item: the report must stay
// cheap however often it comes, since only one frame in 40 ms is drawn.
#include <benchmark/benchmark.h>

#include "gui/LoadingProgressScreen.h"
#include "gui/LoadingScreenLayout.h"
#include "render/NullRenderer.h"

namespace {

// Reports within one 40 ms window: all but the first are throttled.
void BM_LoadingProgressAdvance(benchmark::State& state) {
  vv::NullRenderer renderer;
  vv::LoadingScreenLayout layout;
  layout.SetBar("bar.tga", 120, 400, 400, 16);
  vv::LoadingProgressScreen screen{renderer};
  screen.Begin(8, layout);
  for (auto _ : state) screen.Advance(1e-6f);
  screen.End();
}
BENCHMARK(BM_LoadingProgressAdvance);

// One frame of a bar layout, the cost each redraw adds to the load.
void BM_LoadingProgressDraw(benchmark::State& state) {
  vv::NullRenderer renderer;
  vv::LoadingScreenLayout layout;
  layout.SetBar("bar.tga", 120, 400, 400, 16);
  vv::LoadingProgressScreen screen{renderer};
  screen.Begin(8, layout);
  int ms = 0;
  for (auto _ : state) screen.Draw(ms += 40, 0.5f);
  screen.End();
}
BENCHMARK(BM_LoadingProgressDraw);

}  // namespace
