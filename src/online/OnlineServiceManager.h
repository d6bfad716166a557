#pragma once

// The online-service manager (matchmaking, presence, stats). Program-wide
// (RefCounted): it is made only when the matchmaking kit's context exists; a
// reference is counted either way, and the last release deletes it. Until
// the kit runs there is no context, so no manager is made.

#include "core/RefCounted.h"

namespace vv {

class OnlineServiceManager : public RefCounted<OnlineServiceManager> {
 public:
  // The kit's context, or null when the matchmaking kit is not running.
  static void* KitContext();

  virtual ~OnlineServiceManager() = default;

 private:
  friend class RefCounted<OnlineServiceManager>;
  explicit OnlineServiceManager(void* context) : context_(context) {}
  static OnlineServiceManager* Create();
  void* context_;
};

}  // namespace vv
