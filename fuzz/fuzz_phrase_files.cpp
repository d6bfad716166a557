// Reads arbitrary bytes as a language list, a phrase file, a phrase source
// and a command line; every text that is accepted is walked to its end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/PhraseFile.h"
#include "app/PhraseSource.h"

namespace {

size_t Walk(const vv::TextBlock& block) {
  size_t units = 0;
  for (size_t i = 0; i < block.Count(); ++i)
    for (const char16_t* p = block.Text(i); *p; ++p) ++units;
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::TextBlock block;
  std::string error;
  if (vv::ReadLanguageList(data, size, &block, &error)) (void)Walk(block);
  if (vv::ReadPhraseFile(data, size, &block, &error)) (void)Walk(block);

  std::vector<vv::PhraseLanguage> languages;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (vv::ParsePhraseSource(text, &languages, &error)) {
    for (const vv::PhraseLanguage& language : languages) {
      std::vector<uint8_t> bytes = vv::WritePhraseFile(language.phrases);
      if (!vv::ReadPhraseFile(bytes.data(), bytes.size(), &block, &error) || block.Count() != language.phrases.size())
        __builtin_trap();  // what the writer writes, the reader reads
    }
  }

  std::string line(text);
  vv::CommandLine commandLine;
  commandLine.Parse(line.c_str());
  for (int i = 0; i < commandLine.Count(); ++i) (void)commandLine.FindOption(commandLine.Name(i));
  return 0;
}
