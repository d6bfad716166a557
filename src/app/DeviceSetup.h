#pragma once

#include <vector>

#include "app/AdapterChoice.h"
#include "app/DeviceConfig.h"
#include "app/SoundOutputs.h"

namespace vv {

// The start-up's choice of devices: the saved configuration, the adapters
// with their choices, and whether the setup dialog must be shown.
struct DeviceSetup {
  DeviceConfig config;
  SoundOutputs sound;
  AdapterList adapters;
  int chosen = 0;
  bool loaded = false;
  bool fits = false;
  bool showDialog = false;

  // Reads the configuration, takes it into each adapter's choice and checks
  // it against the machine: the dialog is wanted when the file is missing
  // or invalid, when the choice no longer fits, or in setup-only mode.
  void Prepare(const char* path, NodeList<RenderDevice>& devices, const std::vector<int>& languages,
               int defaultLanguage, bool setupOnly);

  const AdapterChoice* Chosen() const {
    return chosen >= 0 && size_t(chosen) < adapters.size() ? &adapters[size_t(chosen)] : nullptr;
  }
};

}  // namespace vv
