#include "game/GameTimer.h"

namespace vv {

int32_t GameTimer::Update() {
  // The own clock runs on while another leads, so that leaving the other
  // brings no delta of the whole time it led.
  const int32_t own = Timer::Update();
  const int32_t delta = source_ ? source_->Update() : own;
  total_ += delta;
  deltaMs_ = delta;
  deltaSeconds_ = source_ ? source_->GetDeltaSeconds() : Timer::GetDeltaSeconds();
  return delta;
}

void GameTimer::Reset() {
  Timer::Reset();
  if (source_) source_->Reset();
  total_ = deltaMs_ = 0;
  deltaSeconds_ = 0.0f;
}

}  // namespace vv
