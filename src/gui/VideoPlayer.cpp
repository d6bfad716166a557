#include "gui/VideoPlayer.h"

#include "core/File.h"

namespace vv {

namespace {

bool g_applicationReady = false;

}  // namespace

void VideoPlayer::SetApplicationReady(bool ready) { g_applicationReady = ready; }

bool VideoPlayer::ApplicationReady() { return g_applicationReady; }

bool VideoPlayer::Open(const char* path, int) {
  Close();
  open_ = g_applicationReady && FileExists(path, kOpenRead | kOpenBinary);
  return open_;
}

void VideoPlayer::PlayBlocking() {}

void VideoPlayer::Close() { open_ = false; }

}  // namespace vv
