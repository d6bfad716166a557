#pragma once

// The game object: one program-wide instance with the game's mode, its
// message queue and the main loop. The modes' contents (front end, race)
// come with their subsystems; the parts marked as stand-ins run the frame
// without them: messages, the window's events and a plain picture.

#include <cstdint>

#include "core/GameFlowState.h"
#include "core/Message.h"
#include "core/RefCounted.h"

namespace vv {

class Application;
class MessageQueue;
class ScriptEventInterface;

class GameFlow : public GameFlowState, public RefCounted<GameFlow> {
 public:
  ~GameFlow() override;

  int32_t GetMode() const override { return mode_; }
  // Stand-in: the race session's clock.
  int32_t GetRaceClock() const override { return 0; }

  // Reads "data/settings/game.ini" and "data/settings/cars.cfg" when they
  // exist.
  void LoadSettingsFiles();

  // Runs frames until the application's quit flag is set or the message
  // pump reports the quit event, or Escape is pressed (until the front end
  // exists). A frame limit (SetFrameLimit, or the environment variable
  // VELVANE_FRAMES) ends the loop as a quit would; VELVANE_ESCAPE_AT_FRAME=N
  // presses Escape after frame N.
  void RunMainLoop(Application& application);
  void SetFrameLimit(long frames) { frameLimit_ = frames; }
  long FramesRun() const { return framesRun_; }

  // Set once the legal notice has been presented.
  int legalNoticeShown = 0;

  MessageQueue* Queue() const { return queue_; }

 private:
  friend class RefCounted<GameFlow>;
  GameFlow();
  static void OnGameFlowMessage(const Message& message, void* user);
  // The sound messages go to the sound system (game/GameSound.h).
  static void OnSoundMessage(const Message& message, void* user);
  void DrawFrame(Application& application, float seconds);

  int32_t mode_ = kModeNone;
  MessageQueue* queue_ = nullptr;
  ScriptEventInterface* events_ = nullptr;
  long frameLimit_ = 0;
  long escapeFrame_ = 0;  // none
  long framesRun_ = 0;
};

}  // namespace vv
