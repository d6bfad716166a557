// The GUI's text with the tests' font (8 units a character) drawn into the
// recording renderer: a page of 40 three-line static texts with colour
// escapes, the word wrap of a 400-character paragraph, a 64-character
// reveal effect half way through, and a help line with three button
// tokens drawn with their pictures.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingRenderer.h"
#include "TestFont.h"
#include "render/Renderer.h"
#include "ui/ButtonIcons.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/GuiText.h"
#include "ui/StaticText.h"
#include "ui/TextEffectList.h"

namespace {

// Each benchmark here builds its own scene, which installs the recording renderer as the current
// one, makes the test font and wraps it in a font resource. The static texts attach that resource,
// while the wrap, effect and icon calls take the font pointer directly. The destructor body runs
// before the members are destroyed, so the current renderer is reset while the recording one still
// exists.
class TextScene {
 public:
  TextScene() : font(vv::test::MakeTestFont()), fontResource("F", font.get()) {
    vv::SetCurrentRenderer(&renderer);
  }
  ~TextScene() { vv::SetCurrentRenderer(nullptr); }

  vv::test::RecordingRenderer renderer;
  // Must stay declared before fontResource, whose initialiser takes font.get(); members are built
  // in declaration order.
  std::unique_ptr<vv::Font> font;
  vv::GuiResource fontResource;
};

// The sentence is 44 characters with its trailing space, so ten copies make 440, cut to 400.
std::u16string Paragraph() {
  std::u16string text;
  while (text.size() < 400) text += u"the quick brown fox jumps over the lazy dog ";
  return text.substr(0, 400);
}

void BM_GuiStaticTextPage40(benchmark::State& state) {
  TextScene scene;
  // Declared after the scene, so the texts are destroyed before the font resource attached to
  // them.
  std::vector<std::unique_ptr<vv::StaticText>> texts;
  for (int i = 0; i < 40; ++i) {
    auto t = std::make_unique<vv::StaticText>();
    t->AttachResource(&scene.fontResource);
    t->SetPosition(20, float(i) * 11);
    t->SetSize(300, 30);
    const std::string number = std::to_string(i);
    t->SetTitle(u"Lap #12" + std::u16string(number.begin(), number.end()) + u"#0 of 3\nBest ##1 time\n1:02.345");
    texts.push_back(std::move(t));
  }
  for (auto _ : state) {
    scene.renderer.Clear();
    for (auto& t : texts) t->Draw(t->Layer());
  }
  // Each pass clears the renderer first, so this is the count of one page, not a sum over
  // iterations.
  state.counters["glyphs"] = double(scene.renderer.Shapes().size());
}
BENCHMARK(BM_GuiStaticTextPage40)->Unit(benchmark::kMicrosecond);

void BM_GuiWordWrap400(benchmark::State& state) {
  TextScene scene;
  vv::StaticText text;
  text.AttachResource(&scene.fontResource);
  text.SetSize(200, 100);
  const std::u16string paragraph = Paragraph();
  for (auto _ : state) {
    // Wrapping changes the title, so each pass sets the unwrapped paragraph again; that copy is
    // part of the time.
    text.SetTitle(paragraph);
    text.WordWrap();
    benchmark::DoNotOptimize(text.Title().data());
  }
}
BENCHMARK(BM_GuiWordWrap400)->Unit(benchmark::kMicrosecond);

void BM_GuiWrapText400(benchmark::State& state) {
  TextScene scene;
  const std::u16string paragraph = Paragraph();
  // At 8 units a character, a width of 200 holds 25 characters.
  for (auto _ : state) benchmark::DoNotOptimize(vv::WrapText(scene.font.get(), paragraph, 200).data());
}
BENCHMARK(BM_GuiWrapText400)->Unit(benchmark::kMicrosecond);

void BM_GuiRevealEffect64(benchmark::State& state) {
  TextScene scene;
  vv::TextEffectList effects;
  const int id = effects.AddEffect();
  effects.SetEffect(id, vv::kTextReveal, 1.0f, 0, scene.font.get());
  effects.StartEffect(id);
  // Advanced once, outside the loop, so every pass draws the same half-revealed state.
  effects.Advance(0.5f);
  const std::u16string text(64, u'x');
  for (auto _ : state) {
    scene.renderer.Clear();
    benchmark::DoNotOptimize(effects.DrawEffect(id, 10, 10, text, scene.font.get(), 0));
  }
}
BENCHMARK(BM_GuiRevealEffect64)->Unit(benchmark::kMicrosecond);

void BM_GuiHelpLineWithThreeTokens(benchmark::State& state) {
  TextScene scene;
  const std::u16string line = u"#OK# SELECT   #BACK# BACK   #INFO# DETAILS";
  std::vector<vv::PlacedIcon> icons;
  for (auto _ : state) {
    scene.renderer.Clear();
    // Clearing keeps the vector's capacity, so later passes can reuse its storage.
    icons.clear();
    benchmark::DoNotOptimize(vv::DrawTextWithIcons(scene.font.get(), 320, 400, line, &icons));
  }
}
BENCHMARK(BM_GuiHelpLineWithThreeTokens)->Unit(benchmark::kMicrosecond);

}  // namespace
