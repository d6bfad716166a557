#pragma once

// Compiling and linking GLSL programs.

#include <cstdint>
#include <string>

namespace vv::platform {

// Compiles both stages and links them. Returns the program, or 0 with the
// compiler's or linker's message in `log`.
uint32_t CompileProgram(const char* vertexSource, const char* fragmentSource, std::string* log);

}  // namespace vv::platform
