// Runs bytes as a shader library "data/shader/shaderlib_*.ini" through its
// reader: every entry it gives fills a slot the device has, with layers a
// render queue bucket has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "render/ShaderLibraryFile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(
      argc, argv, "shader-library",
      "Shaders = {\n"
      "  { ClassName = \"Default\", EffectFile = \"default.sha\", Priority = 0, OLayer = 0, TLayer = 10 },\n"
      "  { ClassName = \"Dynamic\", EffectFile = \"dynamic.sha\", Priority = 1, OLayer = 1, TLayer = 11 },\n"
      "  { ClassName = \"Water\" },\n"
      "}\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr const char* kPath = "data/shader/shaderlib_pro.ini";
  constexpr int kSlots = 48, kLayers = 20;
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  try {
    int previous = -1;
    for (const vv::ShaderLibraryEntry& e : vv::ReadShaderLibrary(kPath, kSlots, kLayers)) {
      if (e.slot <= previous || e.slot >= kSlots) std::abort();
      if (e.opaqueLayer < 0 || e.opaqueLayer >= kLayers || e.blendLayer < 0 || e.blendLayer >= kLayers) std::abort();
      previous = e.slot;
    }
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
