// Runs arbitrary text as the options file, as the start-up does: with its
// budgets of instructions and script memory. Whatever the text, the run must
// end (libFuzzer's time-out catches a hang), never fault, and leave the
// script state usable for the next file.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "app/SettingsStore.h"
#include "script/ScriptHost.h"

namespace {

const std::string& Folder() {
  static const std::string folder = "/tmp/velvane-fuzz-options-" + std::to_string(::getpid());
  return folder;
}

// The file as the game writes it, and the two that pass their budgets, so
// that mutation starts from Lua the dialect reads.
std::vector<std::string> Seeds() {
  return {vv::SettingsStore::Instance()->FormatOptions(), "while true do end\n",
          "local t, i = {}, 0 while true do i = i + 1 t[i] = 'x' .. i end\n"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::ScriptHost* host = vv::ScriptHost::Acquire();
  if (!host->Init()) std::abort();
  vv::SettingsStore::Acquire()->RegisterScriptTable(host->State());
  vv::fuzz::WriteSeeds(*argc, *argv, Seeds);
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
