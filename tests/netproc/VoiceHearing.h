#pragma once

// Voice chat between two real game processes in one lobby, as a listener
// hears it: the talker records the demo voice from a file
// (VELVANE_VOICE_FILE, at real pace), the listener renders its whole sound
// mix into a WAV file at real pace (VELVANE_AUDIO_OFFLINE) and records
// silence, so that the talker's voice is all its mix holds. Both games
// trace, on the steady clock every process of the machine shares, when the
// recording and the rendering began; the voice file's syllables are lined
// up with what the listener played to measure how late they were heard,
// and the listener's lobby traces when the talker is heard (its voice
// player talking), each line stamped with the moment the game wrote it.
//
//   VoiceHearing hearing(listener, talker);   // before either starts
//   listener.Start(args, hearing.ListenerEnvironment());
//   talker.Start(args, hearing.TalkerEnvironment());
//   ... once both are in one lobby:
//   hearing.ListenForALoop();
//   hearing.ExpectHeardInTime();

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "GameProcess.h"

namespace vv::test {

class VoiceHearing {
 public:
  // Turns voice on (and the music off) in both games' settings.
  VoiceHearing(GameProcess& listener, GameProcess& talker);

  std::vector<std::string> ListenerEnvironment() const;
  std::vector<std::string> TalkerEnvironment() const;

  // Waits for the listener's first talking mark, then listens for one
  // loop of the voice file more and until `spurts` talk spurts were
  // marked (the marks' moments are the listener's own stamps on its trace
  // lines); then ends both games. False (with a failure) when the marks
  // did not come within the limits. A test that mutes the talker after
  // its first spurt asks for one: no more can come.
  bool ListenForALoop(const HangLimits& limits, long spurts = kSpurtsToJudge);

  // Talk spurts the listener marks before its mix is judged in time: the
  // judgement asks for three stretches of played sound.
  static constexpr long kSpurtsToJudge = 3;

  // The voice was heard in the listener's mix, within half a second of
  // its recording where the games run on time, and every talking mark
  // came up around heard sound. Writes the delay as the test's property
  // "delay_ms" and on standard output.
  void ExpectHeardInTime();

  // After the listener traced a line starting with `prefix` (it muted the
  // talker), its mix held no more of the voice than `graceSeconds` of what
  // was already on its way; and it had heard the voice before.
  void ExpectSilentAfter(const std::string& prefix, double graceSeconds);

 private:
  using Clock = std::chrono::steady_clock;

  void ReadListener();

  GameProcess& listener_;
  GameProcess& talker_;
  std::string mixPath_;
  std::vector<std::pair<std::string, Clock::time_point>> heard_;
};

// One game's voice mail as its player hears it: the game records its
// voice file (VELVANE_VOICE_FILE) as mail from its trace line "voice:
// recording mail" and plays the mail back into its rendered mix
// (VELVANE_AUDIO_OFFLINE) from "voice: playing mail". The environment
// turns voice on in the game's settings and writes the voice file: the
// demo voice's syllables at uneven distances, so that only the right
// alignment lines the mail up with it.
std::vector<std::string> VoiceMailEnvironment(GameProcess& game);
// Once the game has played its mail and ended: its mix was silent while it
// recorded (its own voice is not played to it), and from the play mark on
// it holds the voice as it was recorded from the record mark, within a
// second.
void ExpectMailPlayedBack(GameProcess& game);

}  // namespace vv::test
