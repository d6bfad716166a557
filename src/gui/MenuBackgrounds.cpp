/*
 * Runs the menu background as a small state machine. The setters store a name and
 * RequestBackground picks the next state; each Update call then moves the fade timer and makes at
 * most one state change, so a request takes effect over several calls. pendingName_ holds what is
 * to be loaded and currentName_ what was loaded last, while Draw and DrawCover paint at the
 * opacity their caller passes. The attract video has its own player and flag, but PlayVideo
 * borrows the background's player and therefore resets the background's kinds and names first.
 */
#include "gui/MenuBackgrounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/SettingsStore.h"
#include "core/Message.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "render/RenderDevice.h"
#include "render/TiledImage.h"

namespace vv {

namespace {

// How far a fade has come, 0 to 1.
constexpr float kFadeRate = 3.3333333f;

// Without a message queue the message is dropped. The category is derived from the id here because
// Send takes a whole message.
void SendMessage(int32_t id) {
  MessageQueue* queue = MessageQueue::Instance();
  if (!queue) return;
  Message message;
  message.id = id;
  message.category = Message::CategoryOf(id);
  queue->Send(message);
}

void PostMessage(int32_t id) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(id);
}

}  // namespace

MenuBackgrounds::MenuBackgrounds(RenderDevice* device, SwitchStep switchStep)
    : device_(device), switchStep_(std::move(switchStep)) {}

MenuBackgrounds::~MenuBackgrounds() {
  VideoPlayer::Close(video_);
  VideoPlayer::Close(attract_);
}

// Missing settings count as any language other than 2 and give 'i'.
char MenuBackgrounds::LanguageLetter() {
  const SettingsStore* settings = SettingsStore::Instance();
  return settings && settings->language == 2 ? 'g' : 'i';
}

// False while no switch runs: a missing callback gives -1, as does an idle switch, and negative
// steps are ruled out. Callers can thus use it as "the switch still holds me back".
bool MenuBackgrounds::SwitchAtOrBefore(int step) const {
  const int current = switchStep_ ? switchStep_() : -1;
  return current >= 0 && current <= step;
}

void MenuBackgrounds::SetBackground(const char* name) {
  if (!name || !*name) return RequestBackground(kNone);
  // Asking again for the picture already shown must not start a fade. A picture still on its way
  // is caught in RequestBackground, which compares pendingName_.
  if (shownKind_ == kPicture && currentName_ == name) return;
  requestedName_ = name;
  RequestBackground(kPicture);
}

void MenuBackgrounds::SetBackgroundVideo(const char* name) {
  if (!name || !*name) return RequestBackground(kNone);
  // The names kept end in ".avi": a script naming the video without its
  // extension gets it faded out and in again.
  if (currentName_ == name || pendingName_ == name) return;
  requestedName_ = std::string(name) + ".avi";
  RequestBackground(kVideo);
}

// Chooses the next state from what is shown now. With nothing shown the new background starts at
// once; otherwise the old one fades out first, in state 3 for a picture or 4 for a video, and
// Update goes on to the new one when that fade ends.
void MenuBackgrounds::RequestBackground(int kind) {
  switch (kind) {
    case kPicture:
      if (requestedKind_ == kPicture && requestedName_ == pendingName_) return;
      pendingName_ = requestedName_;
      requestedKind_ = kPicture;
      if (shownKind_ == kNone) {
        fadeTimer_ = 0.0f;
        state_ = 2;
      } else if (shownKind_ == kPicture) {
        // RestartFade looks at state_, so it has to run before state_ changes. A fade-in 0.1 s old
        // has alpha 0.33; reversed, the timer reads 0.2 s and the fade-out goes on from the same
        // 0.33 without a jump.
        RestartFade(7);
        if (state_ == 6 || state_ == 1) {
          cache_.Cancel();
          currentName_ = requestedName_;
          shownKind_ = kPicture;
          state_ = 2;
        } else {
          state_ = 3;
        }
      } else {
        RestartFade(8);
        // In states 6 and 1 the new video has not begun to fade in, so there is nothing to fade
        // out and the picture can start directly.
        if (state_ == 6 || state_ == 1) {
          CloseVideo();
          currentName_ = requestedName_;
          shownKind_ = kPicture;
          state_ = 2;
        } else {
          state_ = 4;
        }
      }
      return;
    case kVideo:
      // A video being hidden for the menu switch keeps its place; another video request is ignored
      // until that fade-out has ended.
      if (requestedKind_ == kHiddenVideo) return;
      if (requestedKind_ == kVideo && requestedName_ == pendingName_) return;
      pendingName_ = requestedName_;
      requestedKind_ = kVideo;
      if (shownKind_ == kNone) {
        fadeTimer_ = 0.0f;
        state_ = 1;
      } else if (shownKind_ == kPicture) {
        RestartFade(7);
        // The picture is still waiting or being read and has not been drawn, so its read is
        // cancelled and the video takes over without a fade.
        if (state_ == 5 || state_ == 2) {
          cache_.Cancel();
          currentName_ = pendingName_;
          shownKind_ = kVideo;
          state_ = 1;
        } else {
          state_ = 3;
        }
      } else {
        RestartFade(8);
        if (state_ == 6 || state_ == 1) {
          CloseVideo();
          currentName_ = requestedName_;
          state_ = 1;
        } else {
          state_ = 4;
        }
      }
      return;
    default:
      pendingName_.clear();
      requestedKind_ = kNone;
      // With nothing shown, going back to state 0 also drops a video waiting in state 1 or a
      // picture not yet started in state 2.
      if (shownKind_ == kNone) {
        state_ = 0;
      } else if (shownKind_ == kPicture) {
        RestartFade(7);
        state_ = 3;
      } else {
        RestartFade(8);
        state_ = 4;
      }
      return;
  }
}

void MenuBackgrounds::HideVideoForSwitch() {
  // Applies only to a shown video with no picture request and no earlier hide outstanding.
  if (shownKind_ != kVideo || (requestedKind_ != kNone && requestedKind_ != kVideo)) return;
  requestedKind_ = kHiddenVideo;
  pendingName_ = currentName_;
  // An idle video fades out from full, and one fading in turns round at its present alpha. In
  // state 4 the running fade-out simply continues and finds the new request at its end.
  if (state_ == 0) {
    fadeTimer_ = 0.0f;
    state_ = 4;
  } else if (state_ == 8) {
    Reverse();
    state_ = 4;
  }
}

void MenuBackgrounds::Update(int ms) {
  // Pumped before the states are looked at, so a read that ends now can be picked up by state 5 in
  // this same call.
  cache_.Pump();
  const bool fading = state_ == 3 || state_ == 4 || state_ == 7 || state_ == 8;
  bool done = false;
  if (fading) {
    // A step of 150 ms adds 0.15 s, which kFadeRate turns into t = 0.5. The rate has to stay the
    // inverse of kFadeSeconds, because Reverse mirrors the timer within that length.
    fadeTimer_ += float(ms) * 0.001f;
    float t = fadeTimer_ * kFadeRate;
    done = t >= 1.0f;
    if (done) t = 1.0f;
    alpha_ = state_ == 3 || state_ == 4 ? 1.0f - t : t;
  }
  switch (state_) {
    case 1:
      // The video is held back while the switch is at steps 0 to 4; with no switch running it
      // passes straight on.
      if (SwitchAtOrBefore(4)) break;
      shownKind_ = kVideo;
      state_ = 6;
      break;
    case 2:
      CloseVideo();
      // A read still under way for an earlier picture is dropped before the new one is asked for.
      if (cache_.GetState() == MenuBackgroundCache::kReading) cache_.Cancel();
      cache_.Load(pendingName_, device_);
      shownKind_ = kPicture;
      state_ = 5;
      break;
    case 5:
      if (cache_.GetState() != MenuBackgroundCache::kReady) break;
      // Without a device (a headless front end) the picture is not decoded
      // and nothing is drawn, but the fades still run their course.
      picture_ = device_ ? cache_.Take(*device_) : nullptr;
      if (!device_) cache_.Cancel();
      currentName_ = pendingName_;
      pendingName_.clear();
      fadeTimer_ = 0.0f;
      state_ = 7;
      break;
    case 6:
      // The same video already open goes on; another one (or one closed on
      // the way) opens now, looping and without sound.
      if (pendingName_ != currentName_ || !video_ || !video_->IsOpen()) {
        CloseVideo();
        ++videoOpens_;
        // A failed open still moves on to state 8. The fade then runs with nothing drawn, since
        // the drawing methods check IsOpen.
        if (VideoPlayer::Open(video_, pendingName_.c_str(), VideoPlayer::kLoop | VideoPlayer::kIgnoreAudio))
          video_->Start();
        currentName_ = pendingName_;
        pendingName_.clear();
      }
      fadeTimer_ = 0.0f;
      state_ = 8;
      break;
    case 7:
      if (!done) break;
      shownKind_ = kPicture;
      state_ = 0;
      break;
    case 8:
      if (done) state_ = 0;
      break;
    case 3:
    case 4:
      if (!done) break;
      // The old background is gone, so the requested kind becomes the shown one even before it is
      // loaded. requestedKind_ is cleared below, while pendingName_ still tells states 2 and 6
      // what to load.
      shownKind_ = requestedKind_;
      switch (requestedKind_) {
        case kNone:
          state_ = 0;
          break;
        case kPicture:
          state_ = 2;
          break;
        case kVideo:
          state_ = 1;
          break;
        default:
          // The hidden video fades back in once the switch is past step 4;
          // otherwise it stays hidden and the next round leaves nothing.
          if (!SwitchAtOrBefore(4)) {
            shownKind_ = kVideo;
            fadeTimer_ = 0.0f;
            state_ = 8;
          }
          break;
      }
      requestedKind_ = kNone;
      break;
    default:
      break;
  }
  // The video stands still on its current frame through switch steps 0 to 5 and moves again
  // afterwards.
  if (shownKind_ == kVideo && !SwitchAtOrBefore(5) && video_ && video_->IsOpen()) video_->Advance();
}

void MenuBackgrounds::Draw(float alpha) {
  if (!device_) return;
  // Opacity becomes the top byte of a white colour: alpha 0.5 gives 127.5, rounded to 128, hence
  // 0x80ffffff. Clamping first keeps the value within that byte.
  const uint32_t opacity = uint32_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
  // Only the idle and fading states have something to paint; while a background is being read or
  // opened nothing is drawn.
  if (shownKind_ == kPicture && (state_ == 0 || state_ == 3 || state_ == 7)) {
    if (picture_) picture_->Draw(*device_, alpha);
  } else if (shownKind_ == kVideo && (state_ == 0 || state_ == 4 || state_ == 8) && video_ && video_->IsOpen()) {
    video_->Draw(float(device_->BackBufferWidth()), float(device_->BackBufferHeight()), 0.0f, 0.0f,
                 opacity << 24 | 0xffffffu);
  }
}

void MenuBackgrounds::DrawCover(float alpha) {
  if (!device_) return;
  const uint32_t opacity = uint32_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
  if (shownKind_ == kPicture && (state_ == 0 || state_ == 3 || state_ == 7)) {
    if (picture_) picture_->DrawColored(*device_, opacity << 24 | 0xffffffu);
  } else if (shownKind_ == kVideo && (state_ == 0 || state_ == 4 || state_ == 8) && video_ && video_->IsOpen()) {
    video_->Draw(float(device_->BackBufferWidth()), float(device_->BackBufferHeight()), 0.0f, 0.0f,
                 opacity << 24 | 0xffffffu);
  }
}

void MenuBackgrounds::StartAttract() {
  if (attractActive_) return;
  const std::string name = std::string("data/video/attra") + LanguageLetter() + "nl.avi";
  // Language 2 opens "data/video/attragnl.avi", the others "data/video/attrainl.avi". If the open
  // fails the end event is posted at once, so whoever waits for it hears of an end either way.
  attractActive_ = VideoPlayer::Open(attract_, name.c_str(), 0);
  if (attractActive_) attract_->Start();
  else PostMessage(EVENT_MENU_ATTRACT_END);
}

void MenuBackgrounds::UpdateAttract() {
  if (!attractActive_) return;
  if (!attract_ || !attract_->IsOpen() || !attract_->Advance()) EndAttract();
}

void MenuBackgrounds::DrawAttract() {
  if (!attractActive_ || !attract_ || !device_) return;
  attract_->Draw(float(device_->BackBufferWidth()), float(device_->BackBufferHeight()), 0.0f, 0.0f, 0xffffffffu);
}

void MenuBackgrounds::EndAttract() {
  // The flag makes a second call harmless: the end event is posted once for each video that
  // started.
  if (!attractActive_) return;
  if (attract_ && attract_->IsOpen()) attract_->Stop();
  VideoPlayer::Close(attract_);
  PostMessage(EVENT_MENU_ATTRACT_END);
  attractActive_ = false;
}

void MenuBackgrounds::PlayVideo(const char* name, bool keepMusicOff) {
  // Both screen buffers black first.
  if (device_)
    for (int i = 0; i < 2; ++i) {
      device_->BeginScene(0.0f);
      device_->Clear(0xff000000u, 1.0f, kClearTarget);
      device_->EndScene();
      device_->Present();
    }
  SendMessage(EVENT_MUSIC_STOP);
  const std::string base = name ? name : "";
  // A test for the prefix. Just the attract videos have a letter per language; other names get
  // 'i', so "data/video/x" becomes "data/video/xinl.avi".
  const bool attract = base.rfind("data/video/attra", 0) == 0;
  const std::string file = base + (attract ? LanguageLetter() : 'i') + "nl.avi";
  // The player is shared with the background video, which has to be closed before this one opens.
  CloseVideo();
  shownKind_ = requestedKind_ = kNone;
  // Names no later request matches.
  currentName_.clear();
  pendingName_ = " ";
  requestedName_ = "  ";
  if (VideoPlayer::Open(video_, file.c_str(), VideoPlayer::kMusicVolume)) video_->PlayBlocking();
  CloseVideo();
  if (!keepMusicOff) SendMessage(EVENT_MUSIC_PLAY_TITLE);
}

bool MenuBackgrounds::Settled() const {
  switch (shownKind_) {
    case kNone:
      return state_ == 0;
    case kPicture:
      return state_ == 0 || state_ == 7;
    case kVideo:
      return state_ == 0 || state_ == 8;
    default:
      return false;
  }
}

void MenuBackgrounds::FinishRead() {
  // Waiting ends the file read, but the cache leaves kReading only when pumped, so Pump follows
  // until it does.
  if (cache_.GetState() != MenuBackgroundCache::kReading) return;
  cache_.Wait();
  while (cache_.GetState() == MenuBackgroundCache::kReading) cache_.Pump();
}

void MenuBackgrounds::FreeBuffers() {
  // picture_ is borrowed from the cache and is cleared first, so that Draw cannot reach a picture
  // whose buffers are gone.
  picture_ = nullptr;
  cache_.FreeBuffers();
}

// Changes the bookkeeping only. A video left open is closed by the next background when Update
// reaches state 2 or 6.
void MenuBackgrounds::ForgetBackground() {
  shownKind_ = kNone;
  requestedKind_ = kNone;
  // Three names that differ from each other and from every file's.
  currentName_ = "";
  pendingName_ = " ";
  requestedName_ = "  ";
}

}  // namespace vv
