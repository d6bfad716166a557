/*
 * Turns a Lua script of sound recipes into WAV files held in memory. ParseSoundRecipes runs the
 * script and checks each entry of its "Sounds" list through an EntryReader, SynthesizeSound
 * renders a recipe as floating-point frames per channel and scales them to 16 bits, and
 * BuildDemoSounds joins the two and encodes the result. The synthesis functions rely on the ranges
 * enforced by the parser and check little themselves, so a recipe built by hand must keep to the
 * same limits. Noise comes from seeds in the recipes, which makes the output repeatable.
 */
#include "DemoSounds.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "script/ScriptState.h"

namespace vv::demo {

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kNyquist = kDemoSoundRate / 2.0;
constexpr double kEdgeSeconds = 0.005;  // fades that keep one-shots from clicking
constexpr size_t kMaxHarmonics = 16;
constexpr size_t kMaxNotes = 64;

// Reads the fields of the entry on top of the stack, each checked against
// its range; the first fault is kept.
class EntryReader {
 public:
  // The methods look for the entry at index -1 and pop whatever they push, so the caller must keep
  // the entry on top between calls. The number serves the messages only.
  EntryReader(lua_State* L, int entry) : L_(L), entry_(entry) {}

  bool Has(const char* name) {
    lua_getfield(L_, -1, name);
    const bool has = !lua_isnil(L_, -1);
    lua_pop(L_, 1);
    return has;
  }
  // A missing optional field gives the fallback, which is not range-checked. After a fault a value
  // still comes back, so the caller has to look at Error() before relying on it.
  float Number(const char* name, double low, double high, bool required, float fallback = 0.0f) {
    lua_getfield(L_, -1, name);
    float value = fallback;
    if (lua_isnumber(L_, -1)) {
      value = float(lua_tonumber(L_, -1));
      // Written as a negated test so that NaN, which fails every comparison, is refused too.
      if (!(value >= low && value <= high)) Fail(name, "is out of its range");
    } else if (!lua_isnil(L_, -1) || required) {
      Fail(name, "must be a number");
    }
    lua_pop(L_, 1);
    return value;
  }
  std::string Text(const char* name) {
    lua_getfield(L_, -1, name);
    // Tests the exact type because lua_isstring would also accept a number.
    const char* text = lua_type(L_, -1) == LUA_TSTRING ? lua_tostring(L_, -1) : nullptr;
    // Copied before the pop, since Lua guarantees the pointer only while the string is on the
    // stack.
    std::string value = text ? text : "";
    if (!text) Fail(name, "must be a string");
    lua_pop(L_, 1);
    return value;
  }
  // The numbers of an array field (a table of numbers, or of such tables
  // when `width` is above 1), each within its range.
  std::vector<float> Numbers(const char* name, int width, size_t maxCount, double low, double high) {
    // Rows are flattened: with a width of 2, {{440, 0.5}, {660, 0.25}} becomes 440, 0.5, 660,
    // 0.25.
    std::vector<float> values;
    lua_getfield(L_, -1, name);
    if (!lua_istable(L_, -1)) {
      Fail(name, "must be a list");
    } else {
      const size_t count = lua_objlen(L_, -1);
      if (count == 0 || count > maxCount) Fail(name, "has no entries or too many");
      // An earlier fault, even in another field, stops the loop at once, so the list may come back
      // short or empty.
      for (size_t i = 1; i <= count && error_.empty(); ++i) {
        lua_rawgeti(L_, -1, int(i));
        if (width == 1) {
          Element(name, -1, low, high, values);
        } else if (lua_istable(L_, -1) && lua_objlen(L_, -1) == size_t(width)) {
          for (int k = 1; k <= width; ++k) {
            lua_rawgeti(L_, -1, k);
            // The caller's range applies to the first column; later columns are durations in
            // seconds with a fixed range.
            Element(name, -1, k == 1 ? low : 0.005, k == 1 ? high : 5.0, values);
            lua_pop(L_, 1);
          }
        } else {
          Fail(name, "holds an entry of the wrong form");
        }
        lua_pop(L_, 1);
      }
    }
    lua_pop(L_, 1);
    return values;
  }
  void Fail(const char* name, const char* why) {
    if (error_.empty()) error_ = "entry " + std::to_string(entry_) + ": " + name + " " + why;
  }
  const std::string& Error() const { return error_; }

 private:
  void Element(const char* name, int index, double low, double high, std::vector<float>& out) {
    if (!lua_isnumber(L_, index)) return Fail(name, "holds a value that is not a number");
    const float value = float(lua_tonumber(L_, index));
    if (!(value >= low && value <= high)) return Fail(name, "holds a value out of its range");
    out.push_back(value);
  }

  lua_State* L_;
  int entry_;
  std::string error_;
};

bool PlainFileName(const std::string& name) {
  // The length test comes first so that size() - 4 cannot wrap around. No slash passes the
  // character test below, so a name cannot lead into another folder.
  if (name.size() < 5 || name.size() > 47 || name.compare(name.size() - 4, 4, ".wav") != 0) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
  });
}

// Only Harmonics asks this: bursts and sweeps fade their ends whatever the kind, and NoiseLoop
// joins its ends whatever the kind.
bool IsLoop(int kind) { return kind == 1 || kind == 3 || kind == 5; }

// A small generator of our own, so that the noise is the same everywhere.
class Noise {
 public:
  // A zero state would stay zero through the shifts and exclusive ors, so seed 0 is replaced by 1.
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1u) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Dividing by 2 to the 31st and subtracting 1 puts the 32-bit state between -1 and 1.
    return double(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

// Low-passed noise of n frames.
std::vector<double> FilteredNoise(size_t n, double cutoff, uint32_t seed) {
  Noise noise(seed);
  // The share of the gap to the next noise value that each frame closes. A higher cutoff brings it
  // nearer to 1: at half the sample rate it is 1 - exp(-pi), about 0.96.
  const double alpha = 1.0 - std::exp(-kTwoPi * cutoff / kDemoSoundRate);
  std::vector<double> out(n);
  double y = 0.0;
  for (double& v : out) v = y += alpha * (noise.Next() - y);
  return out;
}

// Fades both ends of a one-shot in and out.
void FadeEdges(std::vector<double>& s) {
  // Never more than half the sound, so the two fades cannot overlap; a single frame is left alone.
  const size_t edge = std::min(s.size() / 2, size_t(kEdgeSeconds * kDemoSoundRate));
  for (size_t i = 0; i < edge; ++i) {
    const double w = double(i) / double(edge);
    s[i] *= w;
    s[s.size() - 1 - i] *= w;
  }
}

std::vector<double> Harmonics(const SoundRecipe& r, size_t n) {
  // Whole periods of the tone and of the vibrato fit the length, so that
  // the last frame leads into the first.
  const double length = double(n) / kDemoSoundRate;
  // The tone is moved to the nearest frequency that fits, with one period at least: 100.4 Hz over
  // half a second is 50.2 periods, rounded to 50, which plays as 100 Hz.
  const double f = std::max(1.0, std::round(r.frequency * length)) / length;
  const double v = r.vibratoHz > 0.0f ? std::max(1.0, std::round(r.vibratoHz * length)) / length : 0.0;
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kDemoSoundRate;
    // The sine term is the integral of the vibrato, so the pitch swings by vibratoDepth as a
    // fraction of f: a depth of 0.1 at 200 Hz moves between 180 and 220 Hz. Dividing by v is why a
    // vibrato of zero needs its own case.
    const double phase = kTwoPi * f * t + (v > 0.0 ? f * r.vibratoDepth / v * std::sin(kTwoPi * v * t) : 0.0);
    double sum = 0.0;
    for (size_t k = 0; k < r.harmonics.size(); ++k) sum += r.harmonics[k] * std::sin(double(k + 1) * phase);
    out[i] = sum;
  }
  // A loop must keep its ends at full level, or each repeat would dip.
  if (!IsLoop(r.kind)) FadeEdges(out);
  return out;
}

std::vector<double> Burst(const SoundRecipe& r, size_t n, uint32_t seed) {
  std::vector<double> out = FilteredNoise(n, r.cutoff, seed);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kDemoSoundRate;
    // With an attack of 0 the first branch is never taken, which avoids the division by zero.
    // After the attack the level falls to about 0.37 of itself every decay seconds.
    out[i] *= t < r.attack ? t / r.attack : std::exp(-(t - r.attack) / r.decay);
  }
  FadeEdges(out);
  return out;
}

std::vector<double> NoiseLoop(const SoundRecipe& r, size_t n, uint32_t seed) {
  // The noise runs on past the end; that run is cross-faded into the start.
  const size_t fade = std::min(n / 4, size_t(0.05 * kDemoSoundRate));
  const std::vector<double> noise = FilteredNoise(n + fade, r.cutoff, seed);
  std::vector<double> out(noise.begin(), noise.begin() + long(n));
  for (size_t i = 0; i < fade; ++i) {
    const double w = double(i) / double(fade);
    // Frame 0 is purely noise[n], the value that follows the last frame noise[n - 1], so the
    // repeat has no jump; the weight then moves over to the sound's own start.
    out[i] = noise[i] * w + noise[n + i] * (1.0 - w);
  }
  return out;
}

std::vector<double> Sweep(const SoundRecipe& r, size_t n) {
  std::vector<double> out(n);
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    out[i] = std::sin(phase);
    const double u = double(i) / double(n);
    // Adding up the phase keeps the wave continuous while the pitch changes. The pitch moves by
    // equal ratios in equal times: from 200 to 800 Hz it passes 400 Hz halfway.
    phase += kTwoPi * r.from * std::pow(double(r.to) / r.from, u) / kDemoSoundRate;
  }
  FadeEdges(out);
  return out;
}

std::vector<double> Notes(const SoundRecipe& r) {
  std::vector<double> out;
  for (const auto& [hz, seconds] : r.notes) {
    std::vector<double> note(size_t(std::lround(seconds * kDemoSoundRate)));
    // At most a third of the note, so a very short one is not all release.
    const size_t release = std::min(note.size() / 3, size_t(0.02 * kDemoSoundRate));
    for (size_t i = 0; i < note.size(); ++i) {
      double w = std::min(1.0, double(i) / (kEdgeSeconds * kDemoSoundRate));
      // Each note falls almost to silence before the next one starts from zero, which keeps the
      // joins from clicking.
      if (i + release >= note.size() && release > 0) w *= double(note.size() - i) / double(release);
      note[i] = w * std::sin(kTwoPi * hz * double(i) / kDemoSoundRate);
    }
    out.insert(out.end(), note.begin(), note.end());
  }
  return out;
}

std::vector<double> Side(const SoundRecipe& r, uint32_t seed) {
  // At least one frame, so the generators never divide by a zero length. Notes ignores n and takes
  // its length from the notes themselves.
  const size_t n = size_t(std::max(1L, std::lround(double(r.seconds) * kDemoSoundRate)));
  switch (r.type) {
    case SoundRecipe::kHarmonics: return Harmonics(r, n);
    case SoundRecipe::kBurst: return Burst(r, n, seed);
    case SoundRecipe::kNoise: return NoiseLoop(r, n, seed);
    case SoundRecipe::kSweep: return Sweep(r, n);
    case SoundRecipe::kNotes: return Notes(r);
  }
  return {};
}

}  // namespace

// On failure the list may already hold the entries before the faulty one, so it is usable only
// when the result is true.
bool ParseSoundRecipes(const std::string& text, std::vector<SoundRecipe>& recipes, std::string& error) {
  recipes.clear();
  ScriptState state("unnamed");
  lua_State* L = state.State();
  if (state.RunBuffer(text.data(), text.size(), "=sounds") != kScriptOk) {
    error = "the recipes do not run";
    return false;
  }
  lua_getglobal(L, "Sounds");
  if (!lua_istable(L, -1) || lua_objlen(L, -1) == 0) {
    error = "'Sounds' must be a list of entries";
    return false;
  }
  std::set<std::string> names;
  const size_t count = lua_objlen(L, -1);
  for (size_t i = 1; i <= count; ++i) {
    lua_rawgeti(L, -1, int(i));
    if (!lua_istable(L, -1)) {
      error = "entry " + std::to_string(i) + " is not a table";
      return false;
    }
    EntryReader in(L, int(i));
    SoundRecipe r;
    r.file = in.Text("File");
    if (in.Error().empty() && !PlainFileName(r.file)) in.Fail("File", "must be a plain lower-case name ending in .wav");
    // Names must be unique because BuildDemoSounds keys its files by them, and a repeat would
    // replace the earlier sound.
    if (in.Error().empty() && !names.insert(r.file).second) in.Fail("File", "names a file of an earlier entry");
    r.kind = int(in.Number("Kind", 0, 5, true));
    // Compares the truncated kind with the raw number: 2.5 is cut to 2 and refused.
    if (float(r.kind) != in.Number("Kind", 0, 5, true)) in.Fail("Kind", "must be a whole number");
    r.amplitude = in.Number("Amplitude", 0.001, 1.0, false, 0.5f);
    const std::string type = in.Text("Type");
    const double seconds = kMaxDemoSoundSeconds;
    if (type == "harmonics") {
      r.type = SoundRecipe::kHarmonics;
      r.frequency = in.Number("Frequency", 20.0, kNyquist / 2, true);
      r.harmonics = in.Numbers("Harmonics", 1, kMaxHarmonics, 0.0, 1.0);
      r.vibratoHz = in.Number("VibratoHz", 0.0, 20.0, false);
      r.vibratoDepth = in.Number("VibratoDepth", 0.0, 0.2, false);
      // The highest partial is the frequency times the number of harmonics, and it must stay below
      // half the sample rate or it would alias: five harmonics on 1000 Hz reach 5000 Hz.
      if (in.Error().empty() && r.frequency * float(r.harmonics.size()) >= kNyquist)
        in.Fail("Harmonics", "reach past half the sample rate");
    } else if (type == "burst") {
      r.type = SoundRecipe::kBurst;
      r.attack = in.Number("Attack", 0.0, 1.0, false);
      r.decay = in.Number("Decay", 0.001, 10.0, true);
      r.cutoff = in.Number("Cutoff", 20.0, kNyquist, true);
      r.seed = uint32_t(in.Number("Seed", 1, 65535, false, 1.0f));
    } else if (type == "noise") {
      r.type = SoundRecipe::kNoise;
      r.cutoff = in.Number("Cutoff", 20.0, kNyquist, true);
      r.seed = uint32_t(in.Number("Seed", 1, 65535, false, 1.0f));
    } else if (type == "sweep") {
      r.type = SoundRecipe::kSweep;
      r.from = in.Number("From", 20.0, kNyquist, true);
      r.to = in.Number("To", 20.0, kNyquist, true);
    } else if (type == "notes") {
      r.type = SoundRecipe::kNotes;
      const std::vector<float> flat = in.Numbers("Notes", 2, kMaxNotes, 20.0, kNyquist);
      // After a fault the flat list can end with half a pair; the k + 1 test skips it.
      for (size_t k = 0; k + 1 < flat.size(); k += 2) {
        r.notes.emplace_back(flat[k], flat[k + 1]);
        r.seconds += flat[k + 1];
      }
      if (in.Error().empty() && in.Has("Seconds")) in.Fail("Seconds", "comes from the notes");
    } else if (in.Error().empty()) {
      in.Fail("Type", "must be harmonics, burst, noise, sweep or notes");
    }
    if (r.type != SoundRecipe::kNotes) r.seconds = in.Number("Seconds", 0.01, seconds, true);
    // Each note is limited on its own, yet 64 notes of up to 5 seconds could add up to 320, so the
    // sum needs its own check.
    if (in.Error().empty() && r.seconds > kMaxDemoSoundSeconds) in.Fail("Notes", "last too long");
    // One test serves all the fields, because the reader carries on after a fault and keeps the
    // first message.
    if (!in.Error().empty()) {
      error = in.Error();
      return false;
    }
    recipes.push_back(std::move(r));
    // Brings the "Sounds" list back to the top, where the next lua_rawgeti expects it.
    lua_pop(L, 1);
  }
  return true;
}

platform::PcmSound SynthesizeSound(const SoundRecipe& recipe) {
  const int channels = recipe.kind == 4 || recipe.kind == 5 ? 2 : 1;
  // Noise differs between the sides of a stereo sound; tones do not.
  std::vector<std::vector<double>> sides;
  for (int c = 0; c < channels; ++c) sides.push_back(Side(recipe, recipe.seed + uint32_t(c) * 7919u));
  double peak = 0.0;
  for (const auto& side : sides)
    for (double v : side) peak = std::max(peak, std::fabs(v));
  // One peak over both sides keeps their balance. With an amplitude of 0.5 and a peak of 2 the
  // scale is 0.25, so the loudest sample is stored as 16384 in size; silence gets a scale of 0
  // instead of a division by zero.
  const double scale = peak > 0.0 ? recipe.amplitude / peak : 0.0;
  platform::PcmSound sound{kDemoSoundRate, channels, {}};
  // The length depends on the recipe and not on the seed, so both sides have as many frames as the
  // first, and they are interleaved frame by frame.
  const size_t frames = sides[0].size();
  sound.samples.reserve(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i)
    for (const auto& side : sides)
      sound.samples.push_back(int16_t(std::lround(std::clamp(side[i] * scale, -1.0, 1.0) * 32767.0)));
  return sound;
}

bool BuildDemoSounds(const std::string& text, std::map<std::string, std::vector<uint8_t>>& files,
                     std::string& error) {
  std::vector<SoundRecipe> recipes;
  // Parsing comes before the clear, so a faulty script leaves the caller's files untouched.
  if (!ParseSoundRecipes(text, recipes, error)) return false;
  files.clear();
  for (const SoundRecipe& recipe : recipes) files[recipe.file] = platform::EncodeWav(SynthesizeSound(recipe), 16);
  return true;
}

}  // namespace vv::demo
