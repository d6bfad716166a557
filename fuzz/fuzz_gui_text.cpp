// Reads bytes as a wide text the GUI measures, wraps and draws: colour
// escapes, button tokens, the wrap of a static text's title and of a text
// effect. Each must stay inside the text and keep its characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "TestFont.h"
#include "ui/ButtonIcons.h"
#include "ui/GuiResource.h"
#include "ui/GuiText.h"
#include "ui/StaticText.h"

namespace {

// The text with its line breaks made spaces again: what a wrap may change.
std::u16string Unwrapped(std::u16string text) {
  for (char16_t& c : text)
    if (c == u'\n') c = u' ';
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    std::vector<std::string> seeds;
    for (const std::u16string& text : {std::u16string(u"\x28 a #OK# b ##c#12d#300 #FOO#\nline two"),
                                      std::u16string(u"\x10 longwordthatdoesnotfit and some short ones")}) {
      std::string bytes;
      for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
      seeds.push_back(bytes);
    }
    return seeds;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first unit is the width to wrap at; the rest is the text.
  const float width = float(data[0] | ((data[1] & 3) << 8));
  std::u16string text;
  for (size_t i = 2; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);
  static const auto font = vv::test::MakeTestFont();

  for (size_t at = 0; at <= text.size(); ++at) {
    size_t length = 0;
    const int colour = vv::ParseColourEscape(text, at, &length);
    if (colour >= 256 || (colour >= 0 && (length < 2 || at + length > text.size()))) std::abort();
    length = 0;
    const int token = vv::FindButtonToken(text, at, &length);
    if (token < 0 || token > vv::kButtonTokenCount || (token > 0 && at + length > text.size())) std::abort();
  }
  float w = 0, h = 0;
  vv::MeasureTextWithIcons(font.get(), text, false, &w, &h);
  std::vector<vv::PlacedIcon> icons;
  if (vv::DrawTextWithIcons(font.get(), 0, 0, text, &icons) != int(icons.size())) std::abort();

  if (Unwrapped(vv::WrapText(font.get(), text, width)) != Unwrapped(text)) std::abort();

  vv::GuiResource fontResource("F", font.get());
  vv::StaticText staticText;
  staticText.AttachResource(&fontResource);
  staticText.SetSize(width, 20);
  staticText.SetTitle(text);
  staticText.WordWrap();
  // The wrap only adds line breaks (at most one a character) or turns
  // spaces and tabs into them.
  const std::u16string& wrapped = staticText.Title();
  if (wrapped.size() > 2 * text.size() + 1) std::abort();
  std::u16string kept;
  for (size_t i = 0, j = 0; i < wrapped.size(); ++i) {
    if (j < text.size() && (wrapped[i] == text[j] || (wrapped[i] == u'\n' && (text[j] == u' ' || text[j] == u'\t')))) {
      ++j;
    } else if (wrapped[i] != u'\n') {
      std::abort();
    }
    if (i + 1 == wrapped.size() && j != text.size()) std::abort();
  }
  return 0;
}
