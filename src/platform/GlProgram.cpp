/*
 * Builds a GLSL program from two source strings, compiling each stage, then linking. Each failure
 * path deletes the objects made so far and yields 0. It needs a current context and loaded entry
 * points.
 */
#include "platform/GlProgram.h"

#include "platform/Gl.h"

namespace vv::platform {

namespace {

GLuint CompileStage(GLenum stage, const char* source, std::string* log) {
  GLuint shader = gl::CreateShader(stage);
  gl::ShaderSource(shader, 1, &source, nullptr);
  gl::CompileShader(shader);
  GLint ok = 0;
  gl::GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    // The zeroed buffer and the spare byte keep the text terminated; longer messages are cut.
    gl::GetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
    if (log) *log = text;
    gl::DeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

uint32_t CompileProgram(const char* vertexSource, const char* fragmentSource, std::string* log) {
  GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, log);
  if (!vs) return 0;
  GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, log);
  if (!fs) {
    gl::DeleteShader(vs);
    return 0;
  }
  GLuint program = gl::CreateProgram();
  gl::AttachShader(program, vs);
  gl::AttachShader(program, fs);
  gl::LinkProgram(program);
  // Attached shaders are only marked for deletion here and go away with the program, so the caller
  // owns just one handle.
  gl::DeleteShader(vs);
  gl::DeleteShader(fs);
  GLint ok = 0;
  gl::GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    gl::GetProgramInfoLog(program, sizeof(text) - 1, nullptr, text);
    if (log) *log = text;
    gl::DeleteProgram(program);
    return 0;
  }
  return program;
}

}  // namespace vv::platform
