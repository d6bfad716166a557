#pragma once

// The program's one road for failures it cannot continue from: the message
// goes to standard error and, where a display exists, into a box captioned
// "Fatal error"; then the process ends with a non-zero exit code.

namespace vv {

inline constexpr int kFatalExitCode = 1;
inline constexpr int kFatalMessageSize = 1024;   // longer messages are cut

[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows the message to the player (the application sets an SDL message box
// here once it knows a display exists). Must not call FatalError.
using FatalDisplay = void (*)(const char* caption, const char* message);
void SetFatalDisplay(FatalDisplay display);

// Called with the formatted message before the default road. A handler may
// leave by throwing (tests do, to check that an input is fatal with a given
// text); if it returns, the default road follows. Returns the previous one.
using FatalHandler = void (*)(const char* message);
FatalHandler SetFatalHandler(FatalHandler handler);

}  // namespace vv
