/*
 * Splits the command line inside one private copy of the text. Parse overwrites separators with
 * zeros, and both lists hold pointers into that copy, so they last only until the next Parse.
 */
#include "app/CommandLine.h"

#include <cstring>
#include <strings.h>

namespace vv {

namespace {

bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

void CommandLine::Parse(const char* text) {
  buffer_.clear();
  names_.clear();
  values_.clear();
  if (!text) return;
  buffer_.assign(text, text + std::strlen(text) + 1);
  char* p = buffer_.data();
  while (*p && Count() < kMaxArguments) {
    if (IsSpace(*p)) {
      ++p;
      continue;
    }
    bool quoted = *p == '"';
    char* name = quoted ? p + 1 : p;
    char* value = nullptr;
    // Steps over the first character unseen, so an unquoted "=x" is a name, not an empty name with
    // a value.
    ++p;
    for (; *p; ++p) {
      if (*p == '=') {
        *p = '\0';
        // A later "=" moves the value on: "-a=b=c" ends as name "-a" and value "c".
        value = p + 1;
      } else if (quoted ? *p == '"' : IsSpace(*p)) {
        break;
      }
    }
    if (*p) *p++ = '\0';  // the white space or quote ends the argument
    names_.push_back(name);
    values_.push_back(value);
  }
}

int CommandLine::FindOption(const char* name) const {
  for (int i = 0; i < Count(); ++i)
    if (strcasecmp(names_[size_t(i)], name) == 0) return i;
  return -1;
}

void CommandLine::RegisterScriptTable(lua_State* L) {
  lua_newtable(L);
  for (int i = 0; i < Count(); ++i) {
    for (char* c = names_[size_t(i)]; *c; ++c) *c = Lower(*c);
    if (values_[size_t(i)])
      lua_pushstring(L, values_[size_t(i)]);
    else
      lua_pushboolean(L, 1);
    // For a repeated name the last value stays in the table, while FindOption returns the first.
    lua_setfield(L, -2, names_[size_t(i)]);
  }
  lua_setglobal(L, "CommandLine");
}

std::string JoinArguments(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    std::string argument = argv[i];
    bool quote = argument.empty();
    // The quotes enclose the whole argument, so Parse reads "-name=a b" back as one name and
    // value.
    for (char c : argument) quote = quote || IsSpace(c);
    text += quote ? '"' + argument + '"' : argument;
  }
  return text;
}

}  // namespace vv
