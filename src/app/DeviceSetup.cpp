/*
 * Prepares the start-up device choice in a fixed order: the configuration is loaded first, since
 * both the adapter choices and the check read it.
 */
#include "app/DeviceSetup.h"

#include <algorithm>

namespace vv {

void DeviceSetup::Prepare(const char* path, NodeList<RenderDevice>& devices, const std::vector<int>& languages,
                          int defaultLanguage, bool setupOnly) {
  loaded = config.Load(path, sound, defaultLanguage);
  adapters = BuildAdapterChoices(devices, config);
  chosen = 0;
  fits = config.Check(languages, sound, adapters, &chosen);
  if (!fits) {
    // The first adapter, and a language the list holds, until the player
    // chooses.
    chosen = 0;
    auto listed = [&](int language) { return std::find(languages.begin(), languages.end(), language) != languages.end(); };
    // A listed language is kept. With an empty list it stays as loaded, which also avoids calling
    // front() on an empty vector.
    if (!listed(config.language) && !languages.empty())
      config.language = listed(defaultLanguage) ? defaultLanguage : languages.front();
  }
  showDialog = !loaded || !fits || setupOnly;
}

}  // namespace vv
