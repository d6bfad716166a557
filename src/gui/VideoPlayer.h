#pragma once

// The video player as the intro needs it: open a video, play it to its end
// or until the player skips it, close it. Videos are not decoded yet: a
// video opens only when its file exists and the application is ready, and
// plays for no time.

namespace vv {

class VideoPlayer {
 public:
  // Whether the application is ready to show videos (set at the end of the
  // application's start, cleared at its shutdown).
  static void SetApplicationReady(bool ready);
  static bool ApplicationReady();

  ~VideoPlayer() { Close(); }
  // True when the file could be opened as a video.
  bool Open(const char* path, int flags);
  void PlayBlocking();
  // Safe to call twice.
  void Close();
  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace vv
