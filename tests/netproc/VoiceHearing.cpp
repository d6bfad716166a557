#include "VoiceHearing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "TestPaths.h"
#include "platform/SampleImage.h"

namespace vv::test {

namespace {

using std::chrono::milliseconds;

std::string VoicePath() { return std::string(VELVANE_DEMO_STAGE_DIR) + "/data/sound/voice/voicetest.wav"; }

std::optional<platform::PcmSound> ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return platform::DecodeWav(bytes.data(), bytes.size());
}

// The steady-clock microseconds a trace line "PREFIX N" gives.
std::optional<long long> TracedMicroseconds(GameProcess& game, const std::string& prefix) {
  const std::optional<std::string> line = game.FindLine(prefix);
  if (!line) return std::nullopt;
  return std::stoll(line->substr(prefix.size()));
}

// For every 10 ms of a mono signal, whether its level reaches `level`.
std::vector<bool> LoudWindows(const platform::PcmSound& sound, double level) {
  std::vector<bool> loud;
  const size_t window = size_t(sound.rate / 100);
  for (size_t at = 0; at + window <= sound.samples.size(); at += window) {
    double sum = 0.0;
    for (size_t i = at; i < at + window; ++i) sum += double(sound.samples[i]) * sound.samples[i];
    loud.push_back(std::sqrt(sum / double(window)) >= level);
  }
  return loud;
}

// Stretches of sound in a mono signal: [begin, end) in seconds from its
// start, two stretches apart only when at least `gapSeconds` of quiet lies
// between them.
struct Stretch {
  double begin;
  double end;
};

std::vector<Stretch> SoundStretches(const platform::PcmSound& sound, double level, double gapSeconds) {
  std::vector<Stretch> stretches;
  const std::vector<bool> loud = LoudWindows(sound, level);
  for (size_t w = 0; w < loud.size(); ++w) {
    if (!loud[w]) continue;
    const double begin = double(w) / 100.0, end = double(w + 1) / 100.0;
    if (!stretches.empty() && begin - stretches.back().end < gapSeconds)
      stretches.back().end = end;
    else
      stretches.push_back({begin, end});
  }
  return stretches;
}

// A 16-bit mono WAV of silence: the listener's microphone, so that it
// sends nothing and the talker's voice is all its mix holds.
void WriteSilence(const std::string& path) {
  const std::vector<uint8_t> image = platform::EncodeWav(platform::PcmSound{8000, 1, std::vector<int16_t>(8000)}, 16);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
}

// The voice mail's voice: the demo voice's syllables in an order of their
// own, each 2 to 3.1 s after the last, no two distances alike. The demo
// voice speaks a syllable a second, alike in length and distance, so a
// phrase played out of its place lined up with a neighbour of its own
// syllable at the lag of the phrases around it; here a phrase moved by a
// syllable or less finds no syllable at a lag the phrases before it allow.
std::string MailVoicePath(GameProcess& game) { return game.Dir() + "/mail-voice.wav"; }

bool WriteMailVoice(const std::string& path) {
  const std::optional<platform::PcmSound> voice = ReadWav(VoicePath());
  if (!voice || voice->rate != 8000 || voice->channels != 1) return false;
  const std::vector<Stretch> syllables = SoundStretches(*voice, 900.0, 0.15);
  constexpr size_t kOrder[] = {0, 3, 1, 5, 2, 4, 1, 3};
  constexpr double kApart[] = {2.0, 2.75, 2.3, 3.1, 2.15, 2.55, 2.9, 2.4};
  if (syllables.size() < 6) return false;
  constexpr double kLead = 0.3, kMargin = 0.05;
  double length = kLead;
  for (double apart : kApart) length += apart;
  platform::PcmSound out{8000, 1, std::vector<int16_t>(size_t(length * 8000.0))};
  double onset = kLead;
  for (size_t i = 0; i < std::size(kOrder); ++i) {
    const Stretch& s = syllables[kOrder[i]];
    const size_t from = size_t(std::max(0.0, s.begin - kMargin) * 8000.0);
    const size_t to = std::min(voice->samples.size(), size_t((s.end + kMargin) * 8000.0));
    const size_t at = size_t(onset * 8000.0);
    for (size_t k = from; k < to && at + (k - from) < out.samples.size(); ++k) out.samples[at + (k - from)] = voice->samples[k];
    onset += kApart[i];
  }
  const std::vector<uint8_t> image = platform::EncodeWav(out, 16);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return bool(file);
}

// Voice on, and no music in the mix.
void TurnVoiceOn(GameProcess& game) {
  std::ofstream(game.Dir() + "/Savegame/options.cfg", std::ios::app) << "Settings.Network.MutePlayerVoice = false\n"
                                                                         "Settings.Audio.InterfaceMusicVolume = 0\n";
}

}  // namespace

VoiceHearing::VoiceHearing(GameProcess& listener, GameProcess& talker)
    : listener_(listener), talker_(talker), mixPath_(listener.Dir() + "/mix.wav") {
  TurnVoiceOn(listener_);
  TurnVoiceOn(talker_);
  WriteSilence(listener_.Dir() + "/silence.wav");
}

std::vector<std::string> VoiceHearing::ListenerEnvironment() const {
  return {"VELVANE_AUDIO_OFFLINE=" + mixPath_, "VELVANE_VOICE_FILE=" + listener_.Dir() + "/silence.wav"};
}

std::vector<std::string> VoiceHearing::TalkerEnvironment() const { return {"VELVANE_VOICE_FILE=" + VoicePath()}; }

void VoiceHearing::ReadListener() {
  const size_t before = heard_.size();
  const std::vector<std::string>& lines = listener_.Lines();
  // The moment the listener's lobby wrote the line, by its own stamp: the
  // test reading the file late on a loaded machine does not move the mark.
  for (size_t i = before; i < lines.size(); ++i) heard_.emplace_back(lines[i], listener_.LineWrittenAt(i));
}

bool VoiceHearing::ListenForALoop(const HangLimits& limits, long spurts) {
  const std::optional<platform::PcmSound> voice = ReadWav(VoicePath());
  EXPECT_TRUE(voice && voice->rate == 8000 && voice->channels == 1) << VoicePath();
  if (!voice || voice->rate == 0) return false;
  ReadListener();
  const bool marked = WaitWhileChildRuns(listener_.Pid(), limits, [&] {
    talker_.Lines();
    ReadListener();
    return listener_.FindLine("lobby: talking").has_value();
  });
  EXPECT_TRUE(marked) << listener_.Report() << talker_.Report();
  if (!marked) return false;
  // The voice file loops: a whole loop is listened to, and on until the
  // listener's lobby has marked `spurts` talk spurts. On a loaded
  // machine the games' late ticks break the voice up and leave spurts of a
  // loop unheard: the marks, not the wall clock, say when enough was heard
  // to judge (the hang guard bounds the wait).
  const Clock::time_point listenUntil =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(double(voice->samples.size()) / voice->rate));
  const bool heard = WaitWhileChildRuns(
      listener_.Pid(), limits,
      [&] {
        talker_.Lines();
        ReadListener();
        const auto marks = std::count_if(heard_.begin(), heard_.end(),
                                         [](const auto& h) { return h.first.rfind("lobby: talking", 0) == 0; });
        return Clock::now() >= listenUntil && marks >= spurts;
      },
      &MainThreadCpuTime);
  EXPECT_TRUE(heard) << listener_.Report() << talker_.Report();
  ReadListener();
  listener_.Kill();
  talker_.Kill();
  return heard;
}

void VoiceHearing::ExpectHeardInTime() {
  const std::optional<platform::PcmSound> voice = ReadWav(VoicePath());
  ASSERT_TRUE(voice && voice->rate == 8000 && voice->channels == 1) << VoicePath();
  const std::optional<long long> recordFrom = TracedMicroseconds(talker_, "voice capture from steady us ");
  const std::optional<long long> mixFrom = TracedMicroseconds(listener_, "offline mix from steady us ");
  ASSERT_TRUE(recordFrom && mixFrom) << talker_.Report() << listener_.Report();
  const std::optional<platform::PcmSound> mix = ReadWav(mixPath_);
  ASSERT_TRUE(mix && mix->channels == 1) << mixPath_;

  // The lag at which what the listener played lines up best with the voice
  // file as the talker recorded it: for every 10 ms of the mix that holds
  // sound, whether the voice spoke that lag earlier. On a busy machine
  // late ticks lose frames at either end (the voice breaks up), which
  // leaves the lag where it is.
  const std::vector<Stretch> played = SoundStretches(*mix, 1000.0, 0.15);
  int peak = 0;
  for (int16_t v : mix->samples) peak = std::max(peak, std::abs(int(v)));
  ASSERT_GE(played.size(), 3u) << "the listener's mix of " << mix->Frames() << " frames at " << mix->rate
                               << " Hz (peak " << peak << ") holds " << played.size() << " stretches of sound\n"
                               << listener_.Report();
  const std::vector<bool> spoke = LoudWindows(*voice, 900.0);
  const std::vector<bool> sounded = LoudWindows(*mix, 1000.0);
  const long long mixAfterVoice = (*mixFrom - *recordFrom) / 10000;  // in 10 ms windows
  int bestLag = -1;
  double bestShare = 0.0;
  for (int lag = 0; lag <= 100; ++lag) {
    int loud = 0, matched = 0;
    for (size_t w = 0; w < sounded.size(); ++w) {
      if (!sounded[w]) continue;
      ++loud;
      const long long v = mixAfterVoice + (long long)w - lag;
      if (v >= 0 && spoke[size_t(v % (long long)spoke.size())]) ++matched;
    }
    const double share = loud ? double(matched) / loud : 0.0;
    if (share > bestShare) {
      bestShare = share;
      bestLag = lag;
    }
  }
  std::string story;
  for (const Stretch& s : played)
    story += "played " + std::to_string(double(mixAfterVoice) / 100.0 + s.begin) + " to " +
             std::to_string(double(mixAfterVoice) / 100.0 + s.end) + " s into the voice\n";
  ::testing::Test::RecordProperty("delay_ms", bestLag * 10);
  std::printf("the voice was heard %d ms after it was recorded (%.0f %% of %zu stretches played line up; load %s)\n",
              bestLag * 10, bestShare * 100.0, played.size(), MachineOverloaded() ? "above the cores" : "within the cores");
  // By chance about two fifths would (the voice speaks that share of the
  // time); the lag moves a little while the jitter delay adapts.
  EXPECT_GE(bestShare, 0.55) << story;
  // Both games capture and play the voice in their network ticks, which
  // follow their frames: on a machine with more work than cores (sanitizer
  // builds beside other suites) frames come late, and with them the voice.
  // The half second holds where the games run on time.
  const int boundMs = MachineOverloaded() ? 1000 : 500;
  ::testing::Test::RecordProperty("delay_bound_ms", boundMs);
  EXPECT_LT(bestLag * 10, boundMs) << story << talker_.Report();

  // The listener's lobby shows the talker talking while the syllables
  // play: each talking mark came up around a played stretch (the flag
  // rises as the frame is decoded, which is the output buffer and the
  // stream's queue before it is mixed, more after late ticks, and the
  // lobby looks every 50 ms), or while the voice spoke a syllable, heard
  // at the lag found: a loaded listener's late ticks can lose a whole
  // syllable's sound after its frames raised the flag, and no mark comes
  // before the talker spoke.
  const std::vector<Stretch> spokenStretches = SoundStretches(*voice, 900.0, 0.15);
  const double voiceSeconds = double(voice->Frames()) / voice->rate;
  auto whileSpoken = [&](double intoVoice) {
    const double t = std::fmod(intoVoice, voiceSeconds);
    return std::any_of(spokenStretches.begin(), spokenStretches.end(), [&](const Stretch& s) {
      for (double at : {t - voiceSeconds, t, t + voiceSeconds})
        if (at >= s.begin - 0.1 && at <= s.end + bestLag / 100.0 + 0.3) return true;
      return false;
    });
  };
  const Clock::time_point mixStart{std::chrono::microseconds(*mixFrom)};
  // A mark in the last half second may be of sound the game was killed
  // before it mixed.
  const double mixSeconds = double(mix->Frames()) / mix->rate;
  int marks = 0;
  for (const auto& [line, seen] : heard_) {
    if (line.rfind("lobby: talking", 0) != 0) continue;
    ++marks;
    const double at = std::chrono::duration<double>(seen - mixStart).count();
    if (at > mixSeconds - 0.5) continue;
    const double intoVoice = at + double(mixAfterVoice) / 100.0;
    const bool during = std::any_of(played.begin(), played.end(), [&](const Stretch& s) {
      return at >= s.begin - 0.8 && at <= s.end + 0.3;
    }) || whileSpoken(intoVoice);
    EXPECT_TRUE(during) << line << " seen " << intoVoice << " s into the voice\n" << story;
  }
  EXPECT_GE(marks, 2) << listener_.Report();
}

void VoiceHearing::ExpectSilentAfter(const std::string& prefix, double graceSeconds) {
  const std::optional<long long> mixFrom = TracedMicroseconds(listener_, "offline mix from steady us ");
  ASSERT_TRUE(mixFrom) << listener_.Report();
  const std::optional<platform::PcmSound> mix = ReadWav(mixPath_);
  ASSERT_TRUE(mix && mix->channels == 1) << mixPath_;
  const auto line = std::find_if(heard_.begin(), heard_.end(), [&](const auto& h) { return h.first.rfind(prefix, 0) == 0; });
  ASSERT_NE(line, heard_.end()) << listener_.Report();
  const Clock::time_point mixStart{std::chrono::microseconds(*mixFrom)};
  const double mutedAt = std::chrono::duration<double>(line->second - mixStart).count();
  const double mixSeconds = double(mix->Frames()) / mix->rate;
  ASSERT_GT(mixSeconds, mutedAt + graceSeconds + 1.0) << "the mix ended too soon after the mute";
  std::string story;
  int before = 0, after = 0;
  for (const Stretch& s : SoundStretches(*mix, 1000.0, 0.15)) {
    story += "sound " + std::to_string(s.begin) + " to " + std::to_string(s.end) + " s into the mix\n";
    // Heard before the mute: the listener mutes a second after its first
    // talking mark, in or after the first stretch it hears.
    if (s.begin < mutedAt) ++before;
    if (s.end > mutedAt + graceSeconds) ++after;
  }
  story += "muted " + std::to_string(mutedAt) + " s into the mix of " + std::to_string(mixSeconds) + " s\n";
  EXPECT_GE(before, 1) << story;
  EXPECT_EQ(after, 0) << story;
}

std::vector<std::string> VoiceMailEnvironment(GameProcess& game) {
  TurnVoiceOn(game);
  EXPECT_TRUE(WriteMailVoice(MailVoicePath(game))) << "the mail's voice from " << VoicePath();
  return {"VELVANE_AUDIO_OFFLINE=" + game.Dir() + "/mix.wav", "VELVANE_VOICE_FILE=" + MailVoicePath(game)};
}

namespace {

// How the played mail lines up with the voice, the mail starting
// `mailInVoice` windows into the voice file and playing from `playWindow`
// of the mix.
struct MailAlignment {
  double share = 0.0;  // of the played sound's loud windows
  int strays = 0;      // phrases that line up less than half
  int firstLagMs = 0;
  std::string story;
};

MailAlignment AlignMail(const platform::PcmSound& voice, const platform::PcmSound& mix, long long mailInVoice,
                        long long playWindow) {
  MailAlignment result;
  // Each played phrase's lag behind the voice file from where the
  // recording began (the file loops). The first phrase may start a second
  // and a half before the mark: what was captured since the capture was
  // last read waits in its ring and is the first the recording takes (a
  // loaded run began 1.2 s early). A tick later than the output buffer
  // holds plays silence before the next frame, so the first phrase may
  // come three seconds late (a loaded run: 2.3 s) and every phrase after
  // it later still: the lags never decrease, and each rises at most by
  // the quiet before its phrase. The lags that line up the most sound
  // win, and each phrase of a tenth of a second and more must line up at
  // least half at its lag: the mail holds the voice in its order, so a
  // phrase that lines up with nothing was played out of its place.
  const std::vector<bool> spoke = LoudWindows(voice, 900.0);
  const std::vector<bool> sounded = LoudWindows(mix, 1000.0);
  std::vector<Stretch> phrases;
  for (const Stretch& s : SoundStretches(mix, 1000.0, 0.15))
    if (s.begin >= double(playWindow) / 100.0) phrases.push_back(s);
  if (phrases.empty()) return result;
  constexpr int kFirstLag = -150, kLags = 751, kLastFirstLag = 300;  // in windows: -1.5 s to 6 s
  auto windowOf = [](double seconds) { return long(std::lround(seconds * 100.0)); };
  // matched[p][l]: the loud windows of phrase p the voice spoke at lag l.
  std::vector<std::vector<int>> matched(phrases.size(), std::vector<int>(kLags, 0));
  std::vector<int> phraseLoud(phrases.size(), 0);
  int loud = 0;
  for (size_t p = 0; p < phrases.size(); ++p)
    for (long w = windowOf(phrases[p].begin); w < windowOf(phrases[p].end) && w < long(sounded.size()); ++w) {
      if (!sounded[size_t(w)]) continue;
      ++loud;
      ++phraseLoud[p];
      for (int l = 0; l < kLags; ++l) {
        const long long v = mailInVoice + w - playWindow - (kFirstLag + l);
        if (v >= 0 && spoke[size_t(v % (long long)spoke.size())]) ++matched[p][size_t(l)];
      }
    }
  // best[p][l]: the most windows phrases 0..p match with phrase p at lag
  // l; from[p][l] the lag of phrase p - 1 on that way.
  std::vector<std::vector<int>> best(phrases.size(), std::vector<int>(kLags, -1));
  std::vector<std::vector<int>> from(phrases.size(), std::vector<int>(kLags, 0));
  for (int l = 0; kFirstLag + l <= kLastFirstLag; ++l) best[0][size_t(l)] = matched[0][size_t(l)];
  for (size_t p = 1; p < phrases.size(); ++p) {
    // A window either way for where the stretches' edges fall.
    const long quiet = windowOf(phrases[p].begin) - windowOf(phrases[p - 1].end) + 2;
    for (int l = 0; l < kLags; ++l)
      for (int before = std::max(0, int(l - quiet)); before <= l; ++before) {
        const int way = best[p - 1][size_t(before)];
        if (way < 0 || way + matched[p][size_t(l)] <= best[p][size_t(l)]) continue;
        best[p][size_t(l)] = way + matched[p][size_t(l)];
        from[p][size_t(l)] = before;
      }
  }
  const std::vector<int>& last = best.back();
  int lag = int(std::max_element(last.begin(), last.end()) - last.begin());
  result.share = loud ? double(last[size_t(lag)]) / loud : 0.0;
  std::vector<std::string> found(phrases.size());
  for (size_t p = phrases.size(); p-- > 0;) {
    const int lined = matched[p][size_t(lag)];
    const bool stray = phraseLoud[p] >= 10 && 2 * lined < phraseLoud[p];
    result.strays += stray ? 1 : 0;
    char line[200];
    std::snprintf(line, sizeof line,
                  "phrase %.2f to %.2f s into the mix: %d ms behind the voice, %d of its %d loud windows line up%s\n",
                  phrases[p].begin, phrases[p].end, (kFirstLag + lag) * 10, lined, phraseLoud[p],
                  stray ? " (out of place)" : "");
    found[p] = line;
    if (p > 0) lag = from[p][size_t(lag)];
  }
  for (const std::string& line : found) result.story += line;
  result.firstLagMs = (kFirstLag + lag) * 10;
  return result;
}

}  // namespace

void ExpectMailPlayedBack(GameProcess& game) {
  using Clock = std::chrono::steady_clock;
  const std::optional<platform::PcmSound> voice = ReadWav(MailVoicePath(game));
  ASSERT_TRUE(voice && voice->rate == 8000 && voice->channels == 1) << MailVoicePath(game);
  const std::optional<long long> recordFrom = TracedMicroseconds(game, "voice capture from steady us ");
  const std::optional<long long> mixFrom = TracedMicroseconds(game, "offline mix from steady us ");
  const std::optional<Clock::time_point> recorded = game.LineSeenAt("voice: recording mail");
  const std::optional<Clock::time_point> played = game.LineSeenAt("voice: playing mail");
  ASSERT_TRUE(recordFrom && mixFrom && recorded && played) << game.Report();
  const std::optional<platform::PcmSound> mix = ReadWav(game.Dir() + "/mix.wav");
  ASSERT_TRUE(mix && mix->channels == 1) << game.Report();
  auto windowsOf = [](Clock::duration d) { return (long long)(std::chrono::duration_cast<milliseconds>(d).count() / 10); };
  const Clock::time_point mixStart{std::chrono::microseconds(*mixFrom)};
  const Clock::time_point captureStart{std::chrono::microseconds(*recordFrom)};
  const long long playWindow = windowsOf(*played - mixStart);
  // Where the mail starts in the voice file: it was being captured when
  // the recording began.
  const long long mailInVoice = windowsOf(*recorded - captureStart);
  std::string story;
  int before = 0, after = 0;
  for (const Stretch& s : SoundStretches(*mix, 1000.0, 0.15)) {
    story += "sound " + std::to_string(s.begin) + " to " + std::to_string(s.end) + " s into the mix\n";
    if (s.begin < double(playWindow) / 100.0) ++before;
    else ++after;
  }
  story += "recording from " + std::to_string(double(windowsOf(*recorded - mixStart)) / 100.0) + " s, playing from " +
           std::to_string(double(playWindow) / 100.0) + " s into the mix\n";
  EXPECT_EQ(before, 0) << story;
  ASSERT_GE(after, 3) << story << game.Report();
  const MailAlignment aligned = AlignMail(*voice, *mix, mailInVoice, playWindow);
  story += aligned.story;
  std::printf("%sthe mail played %d ms after its mark (%.0f %% of the sound lines up with the recorded voice)\n",
              story.c_str(), aligned.firstLagMs, aligned.share * 100.0);
  EXPECT_GE(aligned.share, 0.55) << story;
  EXPECT_EQ(aligned.strays, 0) << story;
}

}  // namespace vv::test
