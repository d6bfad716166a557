#pragma once

#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "script/Lua.h"

namespace vv {

// The start-up options, split once into arguments of a name and an optional
// value ("-level=7"), queried by name and shown to scripts as the table
// `CommandLine`. The program's record is program-wide (RefCounted); tests
// make their own.
class CommandLine : public RefCounted<CommandLine> {
 public:
  static constexpr int kMaxArguments = 1024;  // a longer command line is cut

  // Splits the text (null gives no arguments). White space separates
  // arguments; "=" starts an argument's value (the last "=" wins); a double
  // quote at the start of an argument keeps its white space up to the
  // closing quote.
  void Parse(const char* text);

  int Count() const { return int(names_.size()); }
  const char* Name(int i) const { return names_[size_t(i)]; }
  // Null when the argument has no value.
  const char* Value(int i) const { return values_[size_t(i)]; }

  // The index of the first argument whose name equals `name` ignoring case,
  // or -1.
  int FindOption(const char* name) const;

  // Lower-cases every name and sets the global table `CommandLine`:
  // name = the value, or true for an argument without one.
  void RegisterScriptTable(lua_State* L);

 private:
  std::vector<char> buffer_;
  std::vector<char*> names_;
  std::vector<char*> values_;
};

// The arguments of main joined into one command-line text, each argument
// that holds white space or nothing between double quotes.
std::string JoinArguments(int argc, char** argv);

}  // namespace vv
