#include "script/ScriptErrorHandler.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/FatalError.h"
#include "script/ScriptBudget.h"

namespace vv {

namespace {

// Appends formatted text to a fixed buffer, cutting what does not fit. The
// report is built while a Lua error is being handled, so it allocates
// nothing and holds nothing that needs a destructor.
class TextBuffer {
 public:
  TextBuffer(char* out, size_t size) : out_(out), size_(size) {
    if (size_) out_[0] = '\0';
  }
  bool Full() const { return len_ + 1 >= size_; }
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (Full()) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out_ + len_, size_ - len_, format, args);
    va_end(args);
    if (n < 0) return;
    len_ += size_t(n);
    if (len_ >= size_) len_ = size_ - 1;
  }

 private:
  char* out_;
  size_t size_;
  size_t len_ = 0;
};

void AddValue(lua_State* L, int index, TextBuffer& text) {
  switch (lua_type(L, index)) {
    case LUA_TNIL: text.Add("nil"); break;
    case LUA_TNUMBER: text.Add("%f", double(lua_tonumber(L, index))); break;
    case LUA_TSTRING: text.Add("\"%s\"", lua_tostring(L, index)); break;
    case LUA_TTABLE: text.Add("table"); break;
    default: text.Add("type %d", lua_type(L, index)); break;
  }
}

void AddLocals(lua_State* L, int level, TextBuffer& text) {
  text.Add("\r\n\r\nlocal values:\r\n");
  lua_Debug ar;
  for (; lua_getstack(L, level, &ar); ++level) {
    lua_getinfo(L, "S", &ar);
    if (ar.what[0] == 'C') continue;  // the failing script function is the first Lua level
    const char* name;
    for (int i = 1; (name = lua_getlocal(L, &ar, i)) != nullptr; ++i) {
      if (name[0] != '(') {  // skip the compiler's temporaries
        text.Add("%s=", name);
        AddValue(L, -1, text);
        text.Add(",  ");
      }
      lua_pop(L, 1);
    }
    text.Add("\r\n");
    return;
  }
}

void AddStack(lua_State* L, int level, TextBuffer& text) {
  text.Add("\r\n\r\nstack traceback:\r\n\r\n");
  lua_Debug ar;
  for (; !text.Full() && lua_getstack(L, level, &ar); ++level) {
    lua_getinfo(L, "Snl", &ar);
    text.Add("%s:", ar.short_src);
    if (ar.currentline > 0) text.Add("%d:", ar.currentline);
    if (*ar.namewhat)
      text.Add("  in %s function '%s' at line %d", ar.namewhat, ar.name ? ar.name : "?", ar.linedefined);
    else if (std::strcmp(ar.what, "main") == 0)
      text.Add("  in main chunk at line %d", ar.linedefined);
    else if (std::strcmp(ar.what, "C") == 0)
      text.Add("  in C function at line %d", ar.linedefined);
    else if (std::strcmp(ar.what, "tail") == 0)
      text.Add("  in tail call at line %d", ar.linedefined);
    else if (*ar.short_src)
      text.Add("  in function <%s:%d>", ar.short_src, ar.linedefined);
    else
      text.Add("  in function at line %d", ar.linedefined);
    text.Add("\r\n");
  }
}

}  // namespace

void BuildScriptTraceback(lua_State* L, int level, char* out, size_t size) {
  TextBuffer text(out, size);
  AddLocals(L, level, text);
  AddStack(L, level, text);
}

namespace {

// Shows the error on standard error, where a data author finds it, and ends
// the process. `level` is the innermost stack level that belongs to the
// failing code (the handler itself sits at level 0 when Lua calls it).
[[noreturn]] void ReportScriptError(lua_State* L, int level) {
  char message[1024];
  std::snprintf(message, sizeof message, "%s", "invalid error description");
  if (const char* text = lua_tostring(L, -1)) std::snprintf(message, sizeof message, "%s", text);
  lua_pop(L, 1);

  char position[LUA_IDSIZE + 24];
  std::snprintf(position, sizeof position, "%s", "unknown file");
  lua_Debug ar;
  for (int l = level; lua_getstack(L, l, &ar); ++l) {
    lua_getinfo(L, "Snl", &ar);
    if (ar.what[0] == 'C') continue;
    std::snprintf(position, sizeof position, "%s:%d", ar.short_src,
                  ar.currentline >= 0 ? ar.currentline : ar.linedefined);
    // Lua's own messages already begin with the position.
    size_t len = std::strlen(position);
    if (std::strncmp(message, position, len) == 0 && message[len] == ':')
      position[0] = '\0';
    else
      std::strcat(position, " ");
    break;
  }

  static char trace[16384];
  BuildScriptTraceback(L, level, trace, sizeof trace);

  std::fprintf(stderr, "Script error: %s%s%s\n", position, message, trace);
  std::fflush(stderr);
  FatalError("Runtime error");
}

}  // namespace

int ScriptErrorHandler(lua_State* L) {
  // The budget's owner reports it, naming the script that passed it.
  if (ScriptBudgetExceeded()) return 1;
  ReportScriptError(L, 1);
}

int ScriptPanic(lua_State* L) { ReportScriptError(L, 0); }

}  // namespace vv
