#pragma once

// A shader library file ("data/shader/shaderlib_*.ini"): its Shaders list,
// entry i filling shader slot i - 1 with an effect file of a shader class,
// a sort priority and the render layers of opaque and blended materials.

#include <string>
#include <vector>

namespace vv {

struct ShaderLibraryEntry {
  int slot = 0;
  std::string className;   // "Default" when the entry names none
  std::string effectFile;  // relative to the shader folder
  int priority = 0;
  int opaqueLayer = 0;  // OLayer
  int blendLayer = 0;   // TLayer
};

// The entries that name an effect, of the first `slotCount` (an entry
// without EffectFile leaves its slot empty). A layer outside 0 to
// layerCount - 1, where no draw would ever be made, is 0 with a message
// naming the file, entry and key. Script errors are fatal as for every data
// script.
std::vector<ShaderLibraryEntry> ReadShaderLibrary(const char* file, int slotCount, int layerCount);

}  // namespace vv
