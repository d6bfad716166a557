#pragma once

// What the rules read and keep of a race participant (the local player, a
// computer driver, a player on another machine). The participant class
// implements it; the race session finds participants by player number
// (rules/RulesSession.h).

#include <cstdint>
#include <string_view>

namespace vv {

class Car;
class GameHud;

class RulesParticipant {
 public:
  virtual ~RulesParticipant() = default;

  // 1-based; the argument of the race events about this participant.
  virtual int32_t PlayerNumber() const = 0;
  // PLAYERTYPE_LOCAL, PLAYERTYPE_REMOTE or PLAYERTYPE_AI.
  virtual int32_t PlayerType() const = 0;
  // 1-based position on the start grid.
  virtual int32_t StartSlot() const = 0;
  // This machine simulates the car (local humans and computer drivers).
  virtual bool LocallySimulated() const = 0;
  // A remote participant whose peer is lost.
  virtual bool IsDisconnected() const = 0;
  // The name shown to the players.
  virtual std::u16string_view WideName() const = 0;
  // Null for a participant without a view.
  virtual GameHud* Hud() = 0;
  // Null until the car is made.
  virtual Car* GetCar() = 0;
  // The daring the participant has shown (the dare-devil award's measure).
  virtual float DareDevilValue() const = 0;

  // The participant's entry in the race's high-score table, -1 for none:
  // the rules set it when a lap time or derby score enters the table, the
  // game object reads it at the race end.
  virtual int32_t HighScoreEntry() const = 0;
  virtual void SetHighScoreEntry(int32_t entry) = 0;
  // A local player's timed lap below this is offered to the high-score
  // table; the rules lower it to each such lap (99999999 at first).
  virtual int32_t LapTimeLimit() const = 0;
  virtual void SetLapTimeLimit(int32_t ms) = 0;
  // The best derby score entered in the table so far.
  virtual int32_t BestDerbyScore() const = 0;
  virtual void SetBestDerbyScore(int32_t points) = 0;

  // Stunt events. The driver has been thrown out of the car.
  virtual bool DriverOut() const { return false; }
  // The attempt timed out before the launch: controls locked, car held.
  virtual void LockAndHold() {}
  // While set, the camera stops following the flying driver and shows
  // the goal.
  virtual void SetFlightOver(bool) {}
  virtual bool FlightOver() const { return false; }
  // The thrown driver sank in water (stone skipping's end).
  virtual bool Sinking() const { return false; }
  // The bat sent the driver back: the aftertouch's sideways direction
  // turns round.
  virtual void ReverseAftertouchSide() {}
  // The car's identity for the high-score tables.
  virtual int32_t CarIdentity() const { return -1; }
  // The participant's best stunt result of the event (rank -1: none).
  struct StuntBest {
    int32_t rank = -1;
    float score = 0.0f;
    int32_t tie = 0;
  };
  virtual StuntBest BestStuntResult() const { return {}; }
  virtual void SetBestStuntResult(const StuntBest&) {}
};

}  // namespace vv
