#include "gui/VideoPlayer.h"

namespace vv {

namespace {

bool g_applicationReady = false;

}  // namespace

VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::SetApplicationReady(bool ready) { g_applicationReady = ready; }

bool VideoPlayer::ApplicationReady() { return g_applicationReady; }

}  // namespace vv
