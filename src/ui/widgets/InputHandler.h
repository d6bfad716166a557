#pragma once

// An invisible window that hands every input it receives to its script as
// onKeyPressed or onKeyReleased with the input's raw values (flag, code,
// extra), instead of reading it as a menu move; it also answers whether a
// controller is connected. Its class publishes the table KeyCodes.

#include <cstdint>
#include <deque>

#include "ui/Window.h"

namespace vv {

class InputHandler : public Window {
 public:
  InputHandler();

  // Every input is consumed and queued as a script event of its own.
  bool OnInput(int flag, int code, int extra) override;
  bool OnInputReleased(int flag, int code, int extra) override;
  void CallScriptEvent(const char* name, int value) override;

  // Whether device n (1-based) of the input manager is connected.
  static bool IsControllerConnected(int number);
  size_t PendingInputs() const { return pending_.size(); }

 private:
  // Each input keeps its own values until its event runs: events carry the
  // record's number, so no later input can stand in for an earlier one.
  struct Record {
    int32_t number;
    int flag, code, extra;
  };
  void Queue(const char* event, int flag, int code, int extra);

  std::deque<Record> pending_;
  int32_t nextNumber_ = 0;
};

ScriptRegistration* InputHandlerMethods();

// The global table KeyCodes: the controller buttons by name.
void RegisterKeyCodes(lua_State* L);

}  // namespace vv
