#pragma once

// The race mode's screen, owned by the game object while a race runs: it
// loads and unloads the level through the race session, holds the in-game
// flow and the race views, runs the race's frame and its drawing for the
// main loop, sets up input and cameras at every (re)start and replay start
// (messages of category 2), and lets local players cycle their cameras.
//
// The car's steering feedback is the race session's, once a frame; the
// screen does not run it again.

#include <cstdint>

#include "core/Message.h"
#include "core/MessageIds.h"

namespace vv {

class CameraNode;
class DeviceTexture;
class Player;
class RaceLoadingScreen;
class RaceSession;
class Renderer;
class StuntTutorial;

// What the mode switch hands the load.
struct RaceScreenSetup {
  int32_t level = 1;
  int32_t stage = 1;
  int32_t weather = 0;
  int32_t reserved = 0;
  int32_t participants = 1;
  bool stunt = false;
  // The kind of loading screen (GameLoadingScreen::LoadKind).
  int32_t loadKind = 0;
};

// A rectangle in pixels of the render target.
struct ViewRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

class RaceScreen {
 public:
  // The race messages (re)start the race's input and cameras; a replay's
  // start starts them for the replay.
  static constexpr uint32_t kMessageMask = EVENTTYPE_RACE;
  // The cars' flares and the HUD's message boxes, loaded with the race's
  // textures (a missing one ends the load) and released at unload.
  static constexpr const char* kFlareTexture = "data/cars/shared/flares.tga";
  static constexpr const char* kMessageBoxTexture = "data/global/overlay/message_boxmaps.tga";
  static constexpr int kRaceTextureBucket = 0;
  // The recorder pools made at load.
  static constexpr int kLargeRecorders = 600, kSmallRecorders = 120;
  // A contact this strong or more is heard.
  static constexpr float kContactSoundThreshold = 3.0f;
  // The camera's near plane is never nearer.
  static constexpr float kMinNearPlane = 0.05f;

  RaceScreen();
  ~RaceScreen();
  RaceScreen(const RaceScreen&) = delete;
  RaceScreen& operator=(const RaceScreen&) = delete;

  // Loads the level and what the race shows; the session must live until
  // Unload.
  void Load(RaceSession& session, const RaceScreenSetup& setup);
  void Unload();
  bool Loaded() const { return session_ != nullptr; }

  // The category-2 listener (MessageQueue callback) and its work.
  static void OnMessage(const Message& message, void* user);
  void HandleMessage(const Message& message);
  void OnRaceStart(int32_t replay);

  // The main loop's race frame and its drawing.
  void Update(int32_t ms);
  void UpdateCameraInput();
  void Draw(int32_t ms);
  // The stunt tutorial's input while it plays: confirm (action 8) on a
  // waiting page hides it and resumes (2015); back (action 9) ends the
  // tutorial as left by the player; otherwise the tutorial runs on and a
  // page that begins to wait pauses the race.
  void HandleTutorialInput(int32_t ms);
  static constexpr int kConfirmAction = 8, kBackAction = 9;

  // The stunt tutorial of the race (not owned; none outside tutorials),
  // updated and drawn while `Player::race.tutorial` is set.
  StuntTutorial* tutorial = nullptr;

  // The view showing a participant: its six words (left, top, width,
  // height, owner's number, view number); false when no view shows it.
  bool GetPlayerViewRecord(const Player& participant, int32_t out[6]) const;
  // Its rectangle cut to the render target; and inset by the HUD's safe
  // margin. False when no view shows it.
  bool GetPlayerViewport(ViewRect& out, const Player& participant) const;
  bool GetPlayerViewportRect(const Player& participant, ViewRect& out) const;

  // A view's camera factor for the frame: shaking with the rumble, growing
  // while the car lies wrecked.
  static float CameraFactor(const Player& participant, bool replay);
  // The far plane as the visibility setting (0..100) allows it.
  static float LimitFarPlane(float far, int32_t visibility, float viewDistance);

  RaceSession* Session() const { return session_; }
  int32_t FocusedPlayerIndex() const { return focusedPlayerIndex_; }
  int32_t ReplayMode() const { return replayMode_; }
  // Null while not loaded or without a texture cache.
  DeviceTexture* FlareTexture() const { return flareTexture_; }
  DeviceTexture* MessageBoxTexture() const { return messageBoxTexture_; }

  // The car camera local players start on, kept across races.
  static inline int32_t preferredCamera = 0;
  // Whether the last start was a replay's.
  static inline bool replayPublished = false;
  // The HUD's safe margin (pixels) inside a view.
  static inline int32_t hudSafeMargin = 0;

 private:
  int32_t loadWord_ = 0;
  RaceSession* session_ = nullptr;
  int32_t focusedPlayerIndex_ = 0;
  int32_t replayMode_ = 0;
  int32_t startWord_ = 0;
  bool viewsMade_ = false;
  DeviceTexture* flareTexture_ = nullptr;
  DeviceTexture* messageBoxTexture_ = nullptr;
  // Per view: the director shown (true: the automatic one) and the
  // participant it follows, to notice changes at a start.
  bool automatic_[4] = {};
  const Player* following_[4] = {};
};

// The race screen of the race being run; null outside a race.
inline RaceScreen* currentRaceScreen = nullptr;

}  // namespace vv
