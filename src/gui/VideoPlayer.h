#pragma once

// A video player as the intro needs it: open a video, play it to its end
// or until the player skips it, close it. Videos open only while the
// application is ready to show them. Start-up picks the implementation.

namespace vv {

class VideoPlayer {
 public:
  // Whether the application is ready to show videos (set at the end of the
  // application's start, cleared at its shutdown).
  static void SetApplicationReady(bool ready);
  static bool ApplicationReady();

  virtual ~VideoPlayer();
  // True when the file could be opened as a video.
  virtual bool Open(const char* path, int flags) = 0;
  virtual void PlayBlocking() = 0;
  // Safe to call twice.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

}  // namespace vv
