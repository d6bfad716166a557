#pragma once

#include "core/File.h"
#include "gui/VideoPlayer.h"

namespace vv {

// Decodes nothing: a video opens when its file exists and the application
// is ready, and plays for no time.
// Stand-in: the video player that decodes and shows the videos.
class NullVideoPlayer : public VideoPlayer {
 public:
  ~NullVideoPlayer() override { Close(); }
  bool Open(const char* path, int) override {
    Close();
    open_ = ApplicationReady() && FileExists(path, kOpenRead | kOpenBinary);
    return open_;
  }
  void PlayBlocking() override {}
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }

 private:
  bool open_ = false;
};

}  // namespace vv
