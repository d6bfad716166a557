/*
 * Mixes the arena's looping crowd and wind sounds with single announcer calls, frame by frame.
 * Load registers the samples and keeps the sound system, Start begins the murmur and the wind, and
 * Update must then run each frame. PlayCue records a cue and resets its timer; Update turns the
 * cue into target levels, moves the loops' levels towards them and sets the channel volumes,
 * scaled by the listener's height. A channel of -1 marks a sound that holds no channel.
 */
#include "audio/ArenaCrowd.h"

#include <algorithm>
#include <cmath>

#include "audio/SoundSystem.h"
#include "core/PresentationRandom.h"

namespace vv {

namespace {

constexpr int kLoopPriority = 255;
constexpr int kCallPriority = 175;
constexpr int kHomeRunPriority = 1;
constexpr int kHomeRunCall = 8;
constexpr int kWindVolume = 64;
constexpr int kExcitedBoost = 64;

// The order counts, because Update picks calls by index: 0 to 2 for cue 1, 3 to 5 for cue 2, 6 for
// cue 4, 7 for cue 8 and kHomeRunCall for cue 6.
constexpr const char* kTannoyFiles[ArenaCrowd::kTannoyCount] = {
    "Arena/tannoy_1.wav",          "Arena/tannoy_2.wav",          "Arena/tannoy_3.wav",
    "Arena/tannoy_excite_1.wav",   "Arena/tannoy_excite_2.wav",   "Arena/tannoy_4.wav",
    "Arena/tannoy_excite_3.wav",   "Arena/tannoy_disappointment_3.wav", "Arena/tannoy_homerun.wav",
};

int Round(float v) { return int(std::lround(v)); }
// Channel volumes stay within the library's range (an excited call is
// asked for 64 above a full level).
int Volume(int v) { return std::clamp(v, 0, 255); }

// A level moves a 128th of the way to its target each frame, at least one
// step while it is not there: the plain (target + 127 level) >> 7 never
// rises closer than 127 below a target (a murmur of 192 would settle at 65).
int Approach(int level, int target) {
  // Rounding the step away from zero lets the level land on its target: from 65 towards 192, d is
  // 127 and 254 >> 7 gives 1, so the level goes to 66. From 10 down to 0, 137 >> 7 gives 1 as
  // well.
  const int d = target - level;
  return d >= 0 ? level + ((d + 127) >> 7) : level - ((127 - d) >> 7);
}

}  // namespace

void ArenaCrowd::Load(SoundSystem& sound) {
  sound_ = &sound;
  auto loop = [&](const char* name) {
    const SoundHandle h = sound.RegisterSample(name, kSampleStereoLoop);
    sound.SetSamplePriority(h, kLoopPriority);
    return h;
  };
  crowd_.sample = loop("Arena/audience_6.wav");
  cheer_.sample = loop("Arena/audience_cheer_6.wav");
  boo_.sample = loop("Arena/audience_boo_6.wav");
  windSample_ = loop("Arena/spacewind.wav");
  for (int i = 0; i < kTannoyCount; ++i) {
    tannoy_[size_t(i)] = sound.RegisterSample(kTannoyFiles[i], kSampleStereo);
    sound.SetSamplePriority(tannoy_[size_t(i)], i == kHomeRunCall ? kHomeRunPriority : kCallPriority);
  }
  active_ = true;
}

void ArenaCrowd::StartLoop(int sample, int* channel, int volume) {
  *channel = sound_->PlaySample(sample, -1, Volume(volume));
  sound_->ReserveChannel(*channel);
}

void ArenaCrowd::StartLoop(Loop& loop, int volume) { StartLoop(loop.sample, &loop.channel, volume); }

void ArenaCrowd::Start() {
  if (!sound_) return;
  // This also sets the levels to 0, so the murmur starts silent and Update fades it in.
  StopChannels();
  StartLoop(crowd_, crowd_.level);
  StartLoop(windSample_, &windChannel_, 0);
}

void ArenaCrowd::StopChannels() {
  if (sound_) {
    for (int* channel : {&crowd_.channel, &cheer_.channel, &boo_.channel, &tannoyChannel_, &windChannel_}) {
      if (sound_->IsChannelPlaying(*channel)) {
        sound_->ReleaseChannel(*channel);
        sound_->Library().StopSound(*channel);
      }
      *channel = -1;
    }
  }
  cue_ = 0;
  timer_ = 0.0f;
  crowd_.level = cheer_.level = boo_.level = 0;
}

void ArenaCrowd::Stop() {
  if (!sound_) return;
  for (int* channel : {&crowd_.channel, &windChannel_}) {
    sound_->ReleaseChannel(*channel);
    if (*channel != -1) sound_->Library().StopSound(*channel);
  }
  for (int channel : {cheer_.channel, boo_.channel})
    if (sound_->IsChannelPlaying(channel)) sound_->Library().StopSound(channel);
  crowd_.channel = cheer_.channel = boo_.channel = windChannel_ = tannoyChannel_ = -1;
}

void ArenaCrowd::PlayCue(int cue) {
  if (cue < 0 || cue > 8) return;
  cue_ = cue;
  timer_ = 0.0f;
  // The cues that start a new call allow it once more.
  if (cue == 2 || cue == 4 || cue == 7 || cue == 8) oneShot_ = false;
}

bool ArenaCrowd::TannoyPlaying() const { return sound_->IsChannelPlaying(tannoyChannel_); }

void ArenaCrowd::Call(int tannoy, int volume) {
  const int channel = sound_->PlaySample(tannoy_[size_t(tannoy)], -1, Volume(volume));
  // A call that got no channel leaves the earlier one in place, so Update still adjusts the volume
  // of a call in progress.
  if (channel != -1) tannoyChannel_ = channel;
}

void ArenaCrowd::EndCue() {
  cue_ = 0;
  timer_ = 0.0f;
}

void ArenaCrowd::Update(float ms) {
  if (!sound_ || !active_) return;
  // The crowd fades as the listener climbs and is silent from 150 m up.
  const float e = std::clamp((height_ - 50.0f) * 0.01f, 0.0f, 1.0f);
  // At a height of 100, e is 0.5: the crowd is at half volume, calls are at 128, and the wind,
  // which uses e itself, is at 32.
  altitude_ = 1.0f - e;
  const int call = Round(altitude_ * 255.0f);

  // The cue sets the levels the loops move towards and calls the tannoy at
  // its moments.
  const int b = baseLevel_;
  // The excited murmur is twice the base, capped at full: 192 gives 255, 48 gives 96.
  const int c = std::min(2 * b, 255);
  int crowd = b, cheer = 0, boo = 0;
  auto after = [&](float at) { return timer_ > at; };
  switch (cue_) {
    case 1:
      timer_ += ms;
      if (after(500.0f)) {
        Call(int(PresentationRandom::Next() % 3), call);
        EndCue();
      }
      break;
    case 2:
      crowd = c;
      timer_ += ms;
      if (after(1400.0f)) {
        if (!TannoyPlaying()) Call(3 + int(PresentationRandom::Next() % 3), call);
        // The timer runs on, so cue 3 ends 6000 ms after cue 2 began, not 6000 ms after this
        // change.
        cue_ = 3;
      }
      break;
    case 3:
      crowd = (b + c) / 2;
      timer_ += ms;
      if (after(6000.0f)) EndCue();
      break;
    case 4:
    case 6:
      cheer = 255;
      timer_ += ms;
      if (cheer_.channel == -1) StartLoop(cheer_, cheer_.level);
      if (after(500.0f) && !oneShot_) {
        oneShot_ = true;
        if (!TannoyPlaying()) Call(cue_ == 4 ? 6 : kHomeRunCall, call + kExcitedBoost);
      }
      if (after(8000.0f)) EndCue();
      break;
    case 5:
      // This cue has no timer: the cheer holds until another cue replaces it.
      cheer = 255;
      if (cheer_.channel == -1) StartLoop(cheer_, cheer_.level);
      break;
    case 7:
      boo = 255;
      if (boo_.channel == -1) StartLoop(boo_, boo_.level);
      break;
    case 8:
      crowd = 16;
      timer_ += ms;
      if (after(2500.0f) && !oneShot_) {
        oneShot_ = true;
        Call(7, call);
      }
      if (after(4000.0f)) EndCue();
      break;
    default:
      break;
  }
  crowd_.level = Approach(crowd_.level, crowd);
  cheer_.level = Approach(cheer_.level, cheer);
  boo_.level = Approach(boo_.level, boo);

  // The loops' volumes follow those levels; loops that stopped start again.
  platform::AudioLibrary& library = sound_->Library();
  if (!sound_->IsChannelPlaying(crowd_.channel)) StartLoop(crowd_, 0);
  library.SetVolume(crowd_.channel, Volume(Round(altitude_ * float(crowd_.level))));
  if (!sound_->IsChannelPlaying(windChannel_)) StartLoop(windSample_, &windChannel_, 0);
  library.SetVolume(windChannel_, Round(e * float(kWindVolume)));
  for (Loop* loop : {&cheer_, &boo_}) {
    const int volume = Volume(Round(altitude_ * float(loop->level)));
    if (sound_->IsChannelPlaying(loop->channel)) {
      library.SetVolume(loop->channel, volume);
    } else if (loop->channel != -1 && volume > 0) {
      // Only a loop that was started before and is still audible comes back; -1 means that no cue
      // has asked for it.
      StartLoop(*loop, volume);
    }
  }
  if (TannoyPlaying()) {
    library.SetVolume(tannoyChannel_, Volume(call));
  } else {
    tannoyChannel_ = -1;
  }
  for (auto [loop, holdingCue] : {std::pair{&cheer_, 4}, std::pair{&boo_, 7}}) {
    // A faded loop gives its channel back, and -1 lets a later cue start it afresh. A loop that a
    // cue started in this frame is not caught, as Approach has already raised its level from 0 to
    // 2.
    if (loop->level == 0 && cue_ != holdingCue && loop->channel != -1) {
      sound_->ReleaseChannel(loop->channel);
      library.StopSound(loop->channel);
      loop->channel = -1;
    }
  }
}

}  // namespace vv
