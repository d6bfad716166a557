#pragma once

namespace vv::platform {

// Opens the address in the desktop's web browser through xdg-open, started
// without a shell so that the address is one argument whatever it holds.
// Does not wait for the browser; false when the opener could not start.
bool OpenUrl(const char* url);

}  // namespace vv::platform
