#pragma once

// The computer drivers' track data (routes, sectors, racing line), one
// program-wide instance made at start-up. It holds nothing until the AI
// drivers are built; a race fills it when it loads a track.

#include "core/RefCounted.h"

namespace vv {

class AiTrackData : public RefCounted<AiTrackData> {
 public:
  virtual ~AiTrackData() = default;
  bool Loaded() const { return loaded_; }

 private:
  friend class RefCounted<AiTrackData>;
  AiTrackData() = default;
  bool loaded_ = false;
};

}  // namespace vv
