// velvane-data phrases SOURCE DIR: compiles a phrase source (see
// app/PhraseSource.h) into DIR/languages.dat and DIR/language%i.dat.

#include <cstdio>
#include <string>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "app/PhraseFile.h"
#include "app/PhraseSource.h"

namespace vv::tool {
namespace {

// Parses the whole source before writing anything, so a mistake in it leaves the language files as
// they were.
int RunPhrases(const Args& args) {
  if (args.size() != 2) return BadArguments();
  std::vector<uint8_t> source;
  if (!ReadWholeFile(args[0], &source)) {
    std::fprintf(stderr, "velvane-data phrases: cannot read '%s'\n", args[0].c_str());
    return 1;
  }
  std::vector<PhraseLanguage> languages;
  std::string error;
  // The view carries the length, since the bytes have no terminating zero.
  if (!ParsePhraseSource(std::string_view(reinterpret_cast<const char*>(source.data()), source.size()), &languages,
                         &error)) {
    std::fprintf(stderr, "velvane-data phrases: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  // Collected in the source's order, which is the order of languages.dat. The file names follow
  // each language's own number instead.
  std::vector<std::u16string> names;
  for (const PhraseLanguage& language : languages) {
    names.push_back(language.name);
    // With DIR "out" and number 2 this gives out/language2.dat. DIR must already exist, as
    // WriteWholeFile makes no folders.
    std::string path = args[1] + "/language" + std::to_string(language.number) + ".dat";
    if (!WriteWholeFile(path, WritePhraseFile(language.phrases))) {
      std::fprintf(stderr, "velvane-data phrases: cannot write '%s'\n", path.c_str());
      return 1;
    }
  }
  // The list goes last, so a failed language file leaves the old list in place, beside any
  // language files already replaced.
  std::string path = args[1] + "/languages.dat";
  if (!WriteWholeFile(path, WriteLanguageList(names))) {
    std::fprintf(stderr, "velvane-data phrases: cannot write '%s'\n", path.c_str());
    return 1;
  }
  return 0;
}

Subcommand phrases("phrases", "SOURCE DIR", "compile a phrase source into the language files", &RunPhrases);

}  // namespace
}  // namespace vv::tool
