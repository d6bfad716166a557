#pragma once

// The audio output as start-up and shutdown see it: the device started with
// the configured output, the definitions loaded behind the legal notice, and
// the pieces released at the end. Sound itself is not played yet: these
// keep their places in the start-up order for the real output.

namespace vv {

class SoundSystem {
 public:
  // Starts the output (type, driver index, speaker mode, mixing rate in Hz,
  // hardware 3-D flag). Nothing is checked by the caller.
  static void InitDevice(int outputType, int driver, int speakerMode, int mixingRate, bool hardware3D);
  // The sample banks, the menu sound table and the playlists.
  static void LoadDefinitions();
  // Closes the audio library (after the echo effect and the music player).
  static void Close();

  static bool IsOpen();
  static int MixingRate();
  static int SpeakerMode();
  static bool DefinitionsLoaded();

  // The program-wide switch that turns all sound off.
  static bool Disabled();
  static void SetDisabled(bool disabled);
  // The settings' DopplerEffects value, kept by the audio code.
  static void SetDopplerEffects(int value);
  static int DopplerEffects();
};

class EchoEffect {
 public:
  static void Free();
};

class MusicPlayer {
 public:
  static constexpr int kPlaylistCount = 3;
  static void Shutdown();
  // Frees the in-memory music of one playlist.
  static void FreePlaylists(int playlist);
};

}  // namespace vv
