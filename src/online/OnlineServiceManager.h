#pragma once

// The online-service manager (matchmaking, presence, stats). It is made only
// when the matchmaking kit's context exists; a reference is counted either
// way, and the last release deletes it. There is no kit context yet, so no
// manager is made.

namespace vv {

class OnlineServiceManager {
 public:
  // The kit's context, or null when the matchmaking kit is not running.
  static void* KitContext();
  // One reference; the manager is constructed when the context exists.
  static OnlineServiceManager* Acquire();
  static void Release();
  static OnlineServiceManager* Instance();
  static int References();

  virtual ~OnlineServiceManager() = default;

 private:
  explicit OnlineServiceManager(void* context) : context_(context) {}
  void* context_;
};

}  // namespace vv
