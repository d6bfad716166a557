#pragma once

// What the front end shows behind its menus: nothing, a full-screen
// picture or a looping video. A change fades the old background out and
// the new one in over 0.3 s each; a fade reversed half-way keeps its
// progress. Pictures come through a two-slot cache. The same object plays
// the attract video that the title screen starts and the videos the
// scripts play to their end (`PlayVideo`). The front end owns one and calls
// it from its update and draw; the menu switch tells it its step.
//
// States: 0 idle, 1 a video waits for the menu switch, 2 a picture read
// starts, 5 the picture is being read, 7 the picture fades in, 6 the video
// opens, 8 the video fades in, 3 the picture fades out, 4 the video fades
// out.

#include <functional>
#include <memory>
#include <string>

#include "gui/MenuBackgroundCache.h"
#include "gui/VideoPlayer.h"

namespace vv {

class RenderDevice;
class TiledImage;

class MenuBackgrounds {
 public:
  enum Kind : int { kNone = 0, kPicture = 1, kVideo = 2, kHiddenVideo = 3 };
  static constexpr float kFadeSeconds = 0.3f;

  // The menu switch's step, or -1 while none runs.
  using SwitchStep = std::function<int()>;

  MenuBackgrounds(RenderDevice* device, SwitchStep switchStep);
  ~MenuBackgrounds();
  MenuBackgrounds(const MenuBackgrounds&) = delete;
  MenuBackgrounds& operator=(const MenuBackgrounds&) = delete;

  // The GUI script methods' bodies; null or empty asks for no background.
  void SetBackground(const char* name);
  void SetBackgroundVideo(const char* name);
  void RequestBackground(int kind);
  // The menu switch's first step: a shown video is hidden while it runs.
  void HideVideoForSwitch();
  void Update(int ms);
  void Draw(float alpha);
  void DrawCover(float alpha);

  void StartAttract();
  void EndAttract();
  bool AttractActive() const { return attractActive_; }
  // Per frame while it plays: advanced, and ended when it reports its end.
  void UpdateAttract();
  // Full screen while it plays.
  void DrawAttract();

  // Plays a video to its end or until skipped, at the music volume, with
  // the music stopped meanwhile and the title music started after it
  // unless `keepMusicOff`.
  void PlayVideo(const char* name, bool keepMusicOff);

  void AllocateBuffers() { cache_.AllocateBuffers(); }
  void FreeBuffers();
  // The picture read under way is dropped (the front end leaves), or
  // finished (outstanding loads are waited for, never abandoned).
  void CancelRead() { cache_.Cancel(); }
  void FinishRead();

  // The menu switch may show its new menu: no background, or the picture
  // or video shown or fading in.
  bool Settled() const;

  int State() const { return state_; }
  int ShownKind() const { return shownKind_; }
  int RequestedKind() const { return requestedKind_; }
  float Alpha() const { return alpha_; }
  float FadeTimer() const { return fadeTimer_; }
  const std::string& CurrentName() const { return currentName_; }
  const std::string& PendingName() const { return pendingName_; }
  const MenuBackgroundCache& Cache() const { return cache_; }
  const TiledImage* Picture() const { return picture_; }
  const VideoPlayer* BackgroundVideo() const { return video_.get(); }
  // The background video while one is open (the credits roll over it).
  VideoPlayer* OpenVideo() { return video_ && video_->IsOpen() ? video_.get() : nullptr; }
  // Forgets which background is shown and asked for (after the credits),
  // so that the next menu loads its own again.
  void ForgetBackground();
  // Background videos opened so far.
  int VideoOpens() const { return videoOpens_; }

 private:
  bool SwitchAtOrBefore(int step) const;
  void Reverse() { fadeTimer_ = kFadeSeconds - fadeTimer_; }
  // A fade from the start, or the running fade-in reversed where it is.
  void RestartFade(int fadingIn) {
    if (state_ == fadingIn) Reverse();
    else fadeTimer_ = 0.0f;
  }
  void CloseVideo() { VideoPlayer::Close(video_); }
  // The language's letter of a localised video name: g for language 2.
  static char LanguageLetter();

  RenderDevice* device_;
  SwitchStep switchStep_;
  int shownKind_ = kNone;
  int requestedKind_ = kNone;
  int state_ = 0;
  TiledImage* picture_ = nullptr;
  std::unique_ptr<VideoPlayer> video_;
  std::unique_ptr<VideoPlayer> attract_;
  bool attractActive_ = false;
  float fadeTimer_ = 0.0f;
  float alpha_ = 1.0f;
  std::string currentName_;
  std::string pendingName_;
  std::string requestedName_;
  MenuBackgroundCache cache_;
  int videoOpens_ = 0;
};

}  // namespace vv
