#pragma once

#include "app/SetupDialog.h"

namespace vv {

// The game's phrase table, language list and web browser.
SetupDialog::Services SetupDialogServices();

}  // namespace vv
