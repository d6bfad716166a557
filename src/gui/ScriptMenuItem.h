#pragma once

// One item of a script menu, or one choice of a choice item: its button,
// where it is and is going, how it pulses, and where its script entry is
// (items[itemNumber], or items[itemNumber][1][choiceNumber]).

#include <string>

#include "gui/ScriptMenu.h"

namespace vv {

struct ScriptMenu::Item {
  bool isStatic = false;
  bool simple = true;
  bool changed = false;
  SimpleButton* button = nullptr;
  uint32_t buttonHandle = 0;
  int index = 0;
  float alpha = 1, glow = 0;
  GuiPoint position, previous, target, size;
  GuiResource* glowResource = nullptr;
  float changeTime = 0;
  std::u16string label;
  bool choice = false;
  int itemNumber = 0;     // 1-based in the table's items
  int choiceNumber = 0;   // 1-based within its item; 0 for a simple item
  Item* next = nullptr;
  Item* previousChoice = nullptr;
};

}  // namespace vv
