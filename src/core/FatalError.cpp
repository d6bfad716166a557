#include "core/FatalError.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vv {

namespace {
FatalDisplay g_display = nullptr;
FatalHandler g_handler = nullptr;
}  // namespace

void SetFatalDisplay(FatalDisplay display) { g_display = display; }

FatalHandler SetFatalHandler(FatalHandler handler) {
  FatalHandler previous = g_handler;
  g_handler = handler;
  return previous;
}

void FatalError(const char* format, ...) {
  char message[kFatalMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  if (g_handler) g_handler(message);

  std::fprintf(stderr, "Fatal error: %s\n", message);
  std::fflush(stderr);
  if (g_display) g_display("Fatal error", message);
  // Skip static destructors: the program is in a state it cannot go on from.
  std::fflush(nullptr);
  std::_Exit(kFatalExitCode);
}

}  // namespace vv
