/*
 * Reads the two settings files in two different ways. The car counts come from a text scanned line
 * by line for plain assignments, and each reader reports whether its value has to be written back.
 * The reset times come from running the file as a Lua script and then looking up its globals. In
 * both, a value that fails its check leaves the caller's default in place, so the results can be
 * used without further tests.
 */
#include "game/flow/SettingsFiles.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "core/File.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

// isspace also covers '\r', so lines ending in "\r\n" lose it here; otherwise it would stay behind
// the number and make the value unreadable.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The file is a script of assignments; the game reads only the plain form
// "Name = number" (comments "--" and "#" to the end of the line), so no
// player-edited text is ever run.
std::optional<long> Assigned(const std::string& text, const char* name) {
  std::optional<long> found;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Comments are cut before the '=' is looked for, so "# NumCars = 5" assigns nothing.
    if (size_t c = line.find("--"); c != std::string::npos) line.resize(c);
    if (size_t c = line.find('#'); c != std::string::npos) line.resize(c);
    const size_t eq = line.find('=');
    if (eq == std::string::npos || Trim(line.substr(0, eq)) != name) continue;
    const std::string value = Trim(line.substr(eq + 1));
    char* stop = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old error would spoil a good
    // number. The bounds tested below keep the cast to long in range even where long has 32 bits.
    // An unreadable later assignment clears an earlier good one: "NumCars=4" and then "NumCars=x"
    // gives no value.
    errno = 0;
    const double number = std::strtod(value.c_str(), &stop);
    // A later assignment wins, as when the script runs.
    if (!value.empty() && stop && *stop == '\0' && errno == 0 && number > -1e9 && number < 1e9)
      found = long(number);
    else
      found.reset();
  }
  return found;
}

// The result is true when the value was not usable and the file needs rewriting; *value is then
// left untouched. NumPlayers=9 is such a case, being above 8.
bool ReadOne(const std::string& text, const char* name, long low, long high, int32_t* value) {
  const std::optional<long> read = Assigned(text, name);
  if (read && *read >= low && *read <= high) {
    *value = int32_t(*read);
    return false;
  }
  return true;
}

}  // namespace

bool ReadCarCounts(const std::string& text, CarCounts* counts) {
  bool rewrite = ReadOne(text, "NumPlayers", 1, 8, &counts->numPlayers);
  // |= evaluates its right side even when the flag is already true, so one bad value does not keep
  // the others from being read.
  rewrite |= ReadOne(text, "NumCars", 1, 1000000, &counts->numCars);
  rewrite |= ReadOne(text, "NumAIProfiles", 1, 1000000, &counts->numAIProfiles);
  return rewrite;
}

std::string FormatCarCounts(const CarCounts& counts) {
  char text[128];
  std::snprintf(text, sizeof text, "NumPlayers=%d\r\nNumCars=%d\r\nNumAIProfiles=%d\r\n", int(counts.numPlayers),
                int(counts.numCars), int(counts.numAIProfiles));
  return text;
}

ResetTimes ReadResetTimes(const char* path) {
  ResetTimes times;
  if (!FileExists(path, 0)) {
    std::fprintf(stderr, "%s not found: the race's own reset times are used\n", path);
    return times;
  }
  ScriptState state("unnamed");
  state.RunFile(path, 0);
  lua_State* L = state.State();
  const std::pair<const char*, float*> fields[] = {{"ResetTimeAir", &times.air},
                                                   {"ResetTimeJam", &times.jam},
                                                   {"ResetTimeOutOfTrack", &times.outOfTrack},
                                                   {"ResetTimeIllegal1", &times.illegal1},
                                                   {"ResetTimeIllegal2", &times.illegal2}};
  constexpr float kHourMs = 3600000.0f;
  for (const auto& [name, value] : fields) {
    lua_getglobal(L, name);
    if (lua_isnumber(L, -1)) {
      const float ms = float(lua_tonumber(L, -1));
      // Written so that a NaN, which fails both comparisons, is reported too.
      if (ms > 0.0f && ms <= kHourMs)
        *value = ms;
      else
        std::fprintf(stderr, "%s: %s = %g is not a time of 1 ms to an hour: the race's own is used\n", path, name,
                     double(ms));
    } else {
      std::fprintf(stderr, "%s: %s is missing or no number: the race's own is used\n", path, name);
    }
    // Each lua_getglobal pushes one value, nil included, so this pop keeps the stack level.
    lua_pop(L, 1);
  }
  return times;
}

}  // namespace vv
