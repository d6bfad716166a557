/*
 * Parses effect text into sections, compiles the first technique that builds, and keeps uniform
 * values so they can be sent to whichever pass is active. Compiling happens once, on demand,
 * through Compile. A parameter set while no pass is active is only stored, and BeginPass sends the
 * stored values. Each pass may have a second program without the alpha test; DrawProgram makes it
 * when needed and brings its values up to date, tracked by plainCurrent_ and plainInUse_.
 */
#include "render/Effect.h"

#include <cstring>

#include "platform/Gl.h"
#include "platform/GlProgram.h"
#include "render/DeviceTexture.h"
#include "render/ShaderPrelude.h"

namespace vv {

namespace {

// Shared by all effects; 0, which is no texture in GL, until SetWhiteTexture is called.
uint32_t g_whiteTexture = 0;

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// The program's constant blocks read the device's bindings.
void BindConstantBlocks(uint32_t program) {
  static const char* const kBlocks[3] = {"VertexConstants", "PixelConstants", "LayerConstants"};
  // The order of the names is the order of the binding points, counted up from
  // kVertexConstantBinding. A block the program does not have gives GL_INVALID_INDEX and is
  // skipped.
  for (unsigned i = 0; i < 3; ++i) {
    const GLuint index = gl::GetUniformBlockIndex(program, kBlocks[i]);
    if (index != GL_INVALID_INDEX) gl::UniformBlockBinding(program, index, kVertexConstantBinding + i);
  }
}

}  // namespace

// Reads line by line as a state machine: `where` is the current section and `body` the string its
// lines go to, null where free text is not allowed. On failure `out` may be partly filled.
bool ParseEffect(const char* text, size_t size, EffectSource* out, std::string* error) {
  *out = EffectSource{};
  enum { kHeader, kCommon, kTechnique, kPass, kVertex, kFragment } where = kHeader;
  std::string* body = nullptr;
  size_t pos = 0;
  int lineNumber = 0;
  auto fail = [&](const char* why) {
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (pos < size) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    std::string line(text + pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // The sources are later handed on as C strings, which a zero byte would cut short.
    if (std::memchr(line.data(), '\0', line.size())) return fail("a zero byte");
    const std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      const std::string inner = Trim(t.substr(1, t.size() - 2));
      const size_t space = inner.find(' ');
      const std::string word = inner.substr(0, space);
      const std::string name = space == std::string::npos ? "" : Trim(inner.substr(space + 1));
      if (word == "common") {
        // Only accepted straight from the header, so a second [common] is refused as well.
        if (where != kHeader) return fail("[common] comes before the techniques");
        where = kCommon;
        body = &out->common;
      } else if (word == "technique") {
        out->techniques.push_back({name, {}});
        where = kTechnique;
        // `body` points into the technique and pass vectors, which may move when they grow. It is
        // cleared here and taken afresh at the next stage line.
        body = nullptr;
      } else if (word == "pass") {
        if (out->techniques.empty()) return fail("a pass outside a technique");
        out->techniques.back().passes.push_back({name, "", ""});
        where = kPass;
        body = nullptr;
      } else if (word == "vertex" || word == "fragment") {
        if (where != kPass && where != kVertex && where != kFragment) return fail("a stage outside a pass");
        EffectPassSource& pass = out->techniques.back().passes.back();
        where = word == "vertex" ? kVertex : kFragment;
        body = word == "vertex" ? &pass.vertex : &pass.fragment;
        // The #line directive added below makes a stage non-empty as soon as it is opened, so a
        // repeat is caught even when the first held no text. For the same reason the final check
        // finds missing sections, not blank ones.
        if (!body->empty()) return fail("a stage given twice");
      } else {
        return fail("an unknown section");
      }
      if (body) *body += "#line " + std::to_string(lineNumber + 1) + "\n";
      continue;
    }
    if (body) {
      *body += line;
      *body += '\n';
      continue;
    }
    if (t.empty() || t.rfind("//", 0) == 0) continue;
    // A repeated inputStreamFormat line replaces the earlier value.
    if (where == kHeader && t.rfind("inputStreamFormat", 0) == 0) {
      out->inputStreamFormat = Trim(t.substr(std::strlen("inputStreamFormat")));
      continue;
    }
    return fail("text outside a section");
  }
  if (out->techniques.empty()) return fail("no technique");
  for (const EffectTechniqueSource& tech : out->techniques) {
    if (tech.passes.empty()) return fail("a technique without passes");
    for (const EffectPassSource& pass : tech.passes)
      if (pass.vertex.empty() || pass.fragment.empty()) return fail("a pass without both stages");
  }
  return true;
}

std::unique_ptr<Effect> Effect::Parse(const char* text, size_t size, std::string* error) {
  std::unique_ptr<Effect> effect(new Effect());
  if (!ParseEffect(text, size, &effect->source_, error)) return nullptr;
  return effect;
}

std::unique_ptr<Effect> Effect::Create(const char* text, size_t size, std::string* error) {
  std::unique_ptr<Effect> effect = Parse(text, size, error);
  if (!effect || !effect->Compile(error)) return nullptr;
  return effect;
}

bool Effect::Compile(std::string* error) {
  // Later calls only repeat the first result; a failed effect is not compiled again.
  if (compiled_) {
    if (error && passes_.empty()) *error = compileLog_;
    return !passes_.empty();
  }
  // Set before any work because FindParameter, used below for the samplers, calls Compile itself
  // and would otherwise recurse without end.
  compiled_ = true;
  for (const EffectTechniqueSource& tech : source_.techniques) {
    std::vector<Pass> passes;
    bool ok = true;
    for (const EffectPassSource& pass : tech.passes) {
      const std::string vs = std::string(kShaderPrelude) + source_.common + pass.vertex;
      const std::string fs = std::string(kShaderPrelude) + kFragmentPrelude + source_.common + pass.fragment;
      std::string passLog;
      const uint32_t program = platform::CompileProgram(vs.c_str(), fs.c_str(), &passLog);
      // One failing pass rules out the whole technique. The log gathers the failures of every
      // technique tried, but is reported only if none builds.
      if (!program) {
        compileLog_ += "technique " + tech.name + ", pass " + pass.name + ": " + passLog;
        ok = false;
        break;
      }
      BindConstantBlocks(program);
      passes.push_back({program});
    }
    if (ok) {
      passes_ = std::move(passes);
      technique_ = tech.name;
      // MakePlain needs the index to find the source of the chosen technique again.
      techniqueIndex_ = size_t(&tech - source_.techniques.data());
      break;
    }
    // Frees the passes that did build before the failing one.
    for (const Pass& p : passes) gl::DeleteProgram(p.program);
  }
  if (passes_.empty()) {
    if (error) *error = compileLog_;
    return false;
  }
  // Samplers read the unit of their number.
  for (int unit = 0; unit < 4; ++unit) {
    const std::string name = "Tex" + std::to_string(unit);
    const int handle = FindParameter(name.c_str());
    if (handle < 0) continue;
    Parameter& p = parameters_[size_t(handle)];
    p.kind = Parameter::kTexture;
    p.unit = unit;
    for (size_t i = 0; i < passes_.size(); ++i)
      if (p.locations[i] >= 0) {
        // glUniform calls act on the program in use, so each pass's program is selected first. The
        // unit stays stored in the program, so this is needed once only.
        gl::UseProgram(passes_[i].program);
        gl::Uniform1i(p.locations[i], unit);
      }
  }
  return true;
}

// The GL context must be current here if any pass was compiled.
Effect::~Effect() {
  for (const Pass& p : passes_) {
    gl::DeleteProgram(p.program);
    if (p.plain) gl::DeleteProgram(p.plain);
  }
}

bool Effect::MakePlain(int index) {
  Pass& pass = passes_[size_t(index)];
  // A twin that failed to build is not tried again, which would otherwise cost a compile at every
  // draw without alpha test.
  if (pass.plainTried) return pass.plain != 0;
  pass.plainTried = true;
  const EffectPassSource& source = source_.techniques[techniqueIndex_].passes[size_t(index)];
  const std::string vs = std::string(kShaderPrelude) + source_.common + source.vertex;
  const std::string fs =
      std::string(kShaderPrelude) + kFragmentPreludeNoAlphaTest + source_.common + source.fragment;
  std::string log;
  const uint32_t program = platform::CompileProgram(vs.c_str(), fs.c_str(), &log);
  if (!program) return false;
  BindConstantBlocks(program);
  gl::UseProgram(program);
  // Uniform locations belong to one program, so the twin needs its own. Sampler units are set
  // right here because ApplyAt does not send them.
  for (Parameter& p : parameters_) {
    p.plainLocations.resize(passes_.size(), -1);
    p.plainLocations[size_t(index)] = gl::GetUniformLocation(program, p.name.c_str());
    if (p.kind == Parameter::kTexture && p.plainLocations[size_t(index)] >= 0)
      gl::Uniform1i(p.plainLocations[size_t(index)], p.unit);
  }
  pass.plain = program;
  // The new twin holds none of the stored values yet; this makes DrawProgram send them.
  plainCurrent_ = -1;
  return true;
}

// Gives the program name for the next draw and records which of the two it is. It selects a
// program only when the twin needs new values or has just been built, so the caller cannot rely on
// the returned one being in use.
uint32_t Effect::DrawProgram(bool alphaTest) {
  if (active_ < 0) return 0;
  const Pass& pass = passes_[size_t(active_)];
  if (alphaTest || !MakePlain(active_)) {
    plainInUse_ = false;
    return pass.program;
  }
  if (plainCurrent_ != active_) {
    // The twin is a program of its own: it takes the values the pass's
    // program was given since it was last drawn.
    gl::UseProgram(pass.plain);
    for (const Parameter& p : parameters_) ApplyAt(p, p.plainLocations[size_t(active_)]);
    plainCurrent_ = active_;
  }
  plainInUse_ = true;
  return pass.plain;
}

// Asks GL only the first time a name is found; later calls return the same handle. Handles are
// indices into parameters_, which never shrinks, so they stay valid for the effect's life. A name
// no pass has is not remembered and is looked up again each time.
int Effect::FindParameter(const char* name) {
  Compile();
  for (size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].name == name) return int(i);
  Parameter p;
  p.name = name;
  bool found = false;
  for (const Pass& pass : passes_) {
    const int location = gl::GetUniformLocation(pass.program, name);
    p.locations.push_back(location);
    p.plainLocations.push_back(pass.plain ? gl::GetUniformLocation(pass.plain, name) : -1);
    found |= location >= 0;
  }
  if (!found) return -1;
  parameters_.push_back(std::move(p));
  return int(parameters_.size() - 1);
}

void Effect::SetTexture(int handle, DeviceTexture* texture) {
  if (handle < 0 || size_t(handle) >= parameters_.size()) return;
  Parameter& p = parameters_[size_t(handle)];
  // Only the pointer is kept, and BindTextures reads through it later, so the texture must outlive
  // its use here or be replaced by null. The kind is not changed: only the samplers Compile found,
  // Tex0 to Tex3, are ever bound.
  p.texture = texture;
  if (active_ >= 0) BindTextures();
}

void Effect::SetMatrix(int handle, const Matrix4& matrix) {
  if (handle < 0 || size_t(handle) >= parameters_.size()) return;
  Parameter& p = parameters_[size_t(handle)];
  // The kind follows the last setter called and decides which GL call ApplyAt makes.
  p.kind = Parameter::kMatrix;
  std::memcpy(p.values, &matrix.m[0][0], sizeof(p.values));
  if (active_ >= 0) Apply(p, active_);
}

void Effect::SetInt(int handle, int value) {
  if (handle < 0 || size_t(handle) >= parameters_.size()) return;
  Parameter& p = parameters_[size_t(handle)];
  p.kind = Parameter::kInt;
  p.integer = value;
  // With no pass active the value waits in the parameter until BeginPass.
  if (active_ >= 0) Apply(p, active_);
}

void Effect::SetVector(int handle, const float* value) {
  if (handle < 0 || size_t(handle) >= parameters_.size()) return;
  Parameter& p = parameters_[size_t(handle)];
  p.kind = Parameter::kVector;
  // Reads four floats, so `value` must point to at least that many.
  std::memcpy(p.values, value, 4 * sizeof(float));
  if (active_ >= 0) Apply(p, active_);
}

void Effect::Apply(const Parameter& p, int pass) {
  // The pass's program is the one in use while it is active; its twin
  // takes the values when next drawn.
  plainCurrent_ = -1;
  if (plainInUse_) gl::UseProgram(passes_[size_t(pass)].program);
  plainInUse_ = false;
  ApplyAt(p, p.locations[size_t(pass)]);
}

void Effect::ApplyAt(const Parameter& p, int location) {
  if (location < 0) return;
  switch (p.kind) {
    // Rows of the matrix become the columns GLSL reads: `M * v` is v x M.
    case Parameter::kMatrix: gl::UniformMatrix4fv(location, 1, GL_FALSE, p.values); break;
    case Parameter::kInt: gl::Uniform1i(location, p.integer); break;
    case Parameter::kVector: gl::Uniform4fv(location, 1, p.values); break;
    // Textures and parameters never given a value send nothing.
    default: break;
  }
}

void Effect::BeginPass(int index) {
  // An index out of range leaves the previous pass active. PassCount compiles the effect if that
  // has not happened yet.
  if (index < 0 || index >= PassCount()) return;
  active_ = index;
  plainCurrent_ = -1;
  // Cleared before the loop, so that Apply does not select the program again for nothing.
  plainInUse_ = false;
  gl::UseProgram(passes_[size_t(index)].program);
  for (const Parameter& p : parameters_) Apply(p, index);
}

void Effect::SetWhiteTexture(uint32_t object) { g_whiteTexture = object; }

void Effect::BindTextures() {
  for (const Parameter& p : parameters_) {
    if (p.kind != Parameter::kTexture) continue;
    gl::ActiveTexture(GL_TEXTURE0 + unsigned(p.unit));
    // A texture without a GL object is treated like no texture, so the sampler reads the white one
    // instead of whatever the unit held before.
    if (p.texture && p.texture->object) gl::BindTexture(p.texture->GlTarget(), p.texture->object);
    else gl::BindTexture(GL_TEXTURE_2D, g_whiteTexture);
  }
  // Leaves unit 0 selected, so that later texture calls do not act on the last sampler's unit.
  gl::ActiveTexture(GL_TEXTURE0);
}

}  // namespace vv
