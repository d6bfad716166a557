/*
 * Answers as a force-feedback device without any hardware: each actuator request becomes a Call
 * with the method's name and up to three numbers, appended to one list in the order made. The
 * state queries answer from public fields that a test can set. Pausing only flips a flag, so
 * requests made while paused are still recorded.
 */
#pragma once

// An input device with actuators that keeps the force-feedback operations
// it is asked for, pausing and resuming as a device does.

#include <ostream>
#include <string>
#include <vector>

#include "app/InputController.h"

namespace vv::test {

class RecordingController : public InputController {
 public:
  struct Call {
    std::string op;
    // Arguments an operation lacks stay 0, so SetDamper(5) is kept as SetDamper with 5, 0, 0 and
    // an expected Call may leave them out.
    int a = 0, b = 0, c = 0;
    bool operator==(const Call&) const = default;
    // GoogleTest finds this by argument-dependent lookup and prints calls readably when a
    // comparison fails.
    friend void PrintTo(const Call& c, std::ostream* os) { *os << c.op << "(" << c.a << ", " << c.b << ", " << c.c << ")"; }
  };

  explicit RecordingController(int type = kControllerTypeWheel, bool oneEffect = false)
      : InputController(type, "recording"), oneEffect(oneEffect) {}

  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}

  bool ForceFeedbackActive() override { return active; }
  bool IsSideWinderForce() override { return oneEffect; }
  bool IsForcePaused() override { return paused; }
  void SetSpring(int offset, int saturation, int coefficient) override {
    Keep("SetSpring", offset, saturation, coefficient);
  }
  void SetDirectionalForce(int magnitude, int angle) override { Keep("SetDirectionalForce", magnitude, angle); }
  void SetDamper(int coefficient) override { Keep("SetDamper", coefficient); }
  // The request is kept even when the device is already paused, so repeated pauses show up as
  // separate calls.
  void PauseForces() override { Keep("PauseForces"), paused = true; }
  void ResumeForces() override { Keep("ResumeForces"), paused = false; }
  void Bump(int magnitude) override { Keep("Bump", magnitude); }
  void PlayPeriodic(int kind, int magnitude, int period) override { Keep("PlayPeriodic", kind, magnitude, period); }
  void StopSpring() override { Keep("StopSpring"); }
  void StopConstantForce() override { Keep("StopConstantForce"); }
  void StopDamper() override { Keep("StopDamper"); }
  void StopPeriodic() override { Keep("StopPeriodic"); }
  void StopBump() override { Keep("StopBump"); }

  // The calls of one operation.
  std::vector<Call> Of(const std::string& op) const {
    // Returns copies in the order made, which stay valid when the list grows or is cleared.
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }

  bool active = true;
  bool oneEffect;
  bool paused = false;
  // Nothing here empties the list; a test that wants only later calls clears it itself.
  std::vector<Call> calls;

 private:
  void Keep(const char* op, int a = 0, int b = 0, int c = 0) { calls.push_back({op, a, b, c}); }
};

}  // namespace vv::test
