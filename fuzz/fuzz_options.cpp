// Runs arbitrary text as the options file, as the start-up does: with its
// budgets of instructions and script memory. Whatever the text, the run must
// end (libFuzzer's time-out catches a hang), never fault, and leave the
// script state usable for the next file.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/SettingsStore.h"
#include "core/FatalError.h"
#include "script/ScriptHost.h"

namespace {

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const std::string& Folder() {
  static const std::string folder = "/tmp/velvane-fuzz-options-" + std::to_string(::getpid());
  return folder;
}

// The file as the game writes it, and the two that pass their budgets, so
// that mutation starts from Lua the dialect reads.
void WriteSeeds(const std::string& corpus) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(corpus, ec) || !fs::is_empty(corpus, ec)) return;
  const std::string seeds[] = {vv::SettingsStore::Instance()->FormatOptions(), "while true do end\n",
                               "local t, i = {}, 0 while true do i = i + 1 t[i] = 'x' .. i end\n"};
  int n = 0;
  for (const std::string& seed : seeds)
    std::ofstream(corpus + "/seed" + std::to_string(n++), std::ios::binary).write(seed.data(), seed.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::SetFatalHandler([](const char* message) { throw Fatal(message); });
  vv::ScriptHost* host = vv::ScriptHost::Acquire();
  if (!host->Init()) std::abort();
  vv::SettingsStore::Acquire()->RegisterScriptTable(host->State());
  for (int i = 1; i < *argc; ++i) {
    if ((*argv)[i][0] != '-') WriteSeeds((*argv)[i]);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const std::string path = Folder() + "/SaveGame/options.cfg";
  fs::create_directories(Folder() + "/SaveGame");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  lua_State* L = vv::ScriptHost::Instance()->State();
  // A fatal error is a finding too: the options file must not stop the start.
  vv::SettingsStore::Instance()->LoadOptions(path.c_str(), L);
  if (lua_gettop(L) != 0) std::abort();
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  return 0;
}
