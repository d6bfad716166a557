#pragma once

// The game's effects: GLSL programs in a small text format of our own.
//
//   // a comment
//   inputStreamFormat PosColorTex1       (optional: the vertex stream)
//   [common]                              (GLSL put before both stages)
//   ...
//   [technique Name]
//   [pass Name]
//   [vertex]
//   ...GLSL with main()...
//   [fragment]
//   ...GLSL with main()...
//
// Every stage starts with the shader prelude (the constant registers and the
// clip-space conversion); fragment stages also get the alpha test
// (vvAlphaTest), and each pass has a twin without it for the draws that
// test no alpha, compiled when first drawn. Parameters are the programs' uniforms, found by name:
// samplers Tex0 to Tex3 read texture units 0 to 3. The first technique whose
// passes all compile is the one used. An effect made by Parse compiles at
// its first use: the game's start then builds only the few programs its
// first frames draw with, not the whole library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Matrix4.h"

namespace vv {

class DeviceTexture;

struct EffectPassSource {
  std::string name, vertex, fragment;
};
struct EffectTechniqueSource {
  std::string name;
  std::vector<EffectPassSource> passes;
};
struct EffectSource {
  std::string inputStreamFormat;
  std::string common;
  std::vector<EffectTechniqueSource> techniques;
};

// Parses the text; false with a message naming the line on malformed text.
bool ParseEffect(const char* text, size_t size, EffectSource* out, std::string* error);

class Effect {
 public:
  // Compiles the first technique whose passes all build; null with the
  // message (parse error or compiler log) when none does.
  static std::unique_ptr<Effect> Create(const char* text, size_t size, std::string* error);
  // Parses the text now (null with the message when malformed) and leaves
  // the compiling to Compile or to the first use.
  static std::unique_ptr<Effect> Parse(const char* text, size_t size, std::string* error);
  // Compiles the first technique whose passes all build, once; false with
  // the compiler's log (every later call too) when none does.
  bool Compile(std::string* error = nullptr);
  bool Compiled() const { return compiled_; }
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  const std::string& TechniqueName() const { return technique_; }
  int PassCount() {
    Compile();
    return int(passes_.size());
  }
  // A string parameter: only inputStreamFormat exists.
  const std::string& InputStreamFormat() const { return source_.inputStreamFormat; }

  // A parameter handle, or -1 when no pass has the uniform.
  int FindParameter(const char* name);
  void SetTexture(int handle, DeviceTexture* texture);
  void SetMatrix(int handle, const Matrix4& matrix);
  void SetInt(int handle, int value);
  void SetVector(int handle, const float* value);

  int Begin() { return PassCount(); }
  // Uses the pass's program and gives it the parameters' values.
  void BeginPass(int index);
  void EndPass() { active_ = -1; }
  void End() { active_ = -1; }
  // Binds the texture parameters to their units (before a draw).
  void BindTextures();
  // The GL texture empty texture parameters read (opaque white), set by
  // the device.
  static void SetWhiteTexture(uint32_t object);
  uint32_t ActiveProgram() const { return active_ >= 0 ? passes_[size_t(active_)].program : 0; }
  // The program a draw of the active pass uses: without the alpha test its
  // twin that never discards (given the parameters' values; the pass's own
  // program when the twin does not build). 0 when no pass is active.
  uint32_t DrawProgram(bool alphaTest);

 private:
  Effect() = default;
  struct Parameter {
    std::string name;
    enum Kind { kNone, kTexture, kMatrix, kInt, kVector } kind = kNone;
    std::vector<int> locations;   // per pass
    std::vector<int> plainLocations;   // per pass, in the twins made so far (-1 else)
    int unit = -1;                // texture unit of a sampler
    DeviceTexture* texture = nullptr;
    float values[16] = {};
    int integer = 0;
  };
  struct Pass {
    uint32_t program = 0;
    uint32_t plain = 0;   // the twin without the alpha test
    bool plainTried = false;
  };
  void Apply(const Parameter& p, int pass);
  static void ApplyAt(const Parameter& p, int location);
  // Compiles pass `index`'s twin once; false when it does not build.
  bool MakePlain(int index);

  EffectSource source_;
  // Set once Compile has run: the compiler's log when it failed.
  bool compiled_ = false;
  std::string compileLog_;
  std::string technique_;
  size_t techniqueIndex_ = 0;
  std::vector<Pass> passes_;
  std::vector<Parameter> parameters_;
  int active_ = -1;
  // The pass whose twin holds the parameters' current values (-1: none).
  int plainCurrent_ = -1;
  // The last draw left the twin in use: a parameter set now goes to the
  // pass's own program, which is put back in use first.
  bool plainInUse_ = false;
};

}  // namespace vv
