#pragma once

// The one menu box of the in-race screens: a dim panel over the race, a
// top and a bottom bar, a framed message with its text, and a row of up to
// ten icon items with the selected one glowing and its caption shown. The
// in-game flow resets, fills, shows and hides it and draws it as one of
// its layers; the widgets are animated by the current animator (the
// flow's). While it is shown the listener is taken out of the track's
// reverb zone. Program-wide; main thread only.

#include <cstdint>
#include <string_view>

#include "hud/InGameWidget.h"

namespace vv {

struct Message;

// What the menu asks of the screen that shows it.
class InGameMenuHost {
 public:
  virtual ~InGameMenuHost() = default;
  // The untextured material of the panels and the selected item's glow.
  virtual const Material* FlatMaterial() const = 0;
  virtual const AtlasSprite* GlowSprite() const = 0;
  // The shown page holds the focus (the glow stays full).
  virtual bool ActivePageLocked() const { return false; }
  // Drawn over the menu: the pages, and the loading spinner while the game
  // waits for the other players' results.
  virtual void DrawOverMenu(int32_t /*ms*/) {}
};

class InGameMenu {
 public:
  static constexpr int kCapacity = 10;
  using AfterMessageHook = void (*)(const Message& message);

  InGameMenu();
  // The program's menu box.
  static InGameMenu& Instance();

  // Empty and transparent again, the dim panel fading in from opaque
  // black (fromOpaque) or from clear; messageMode shows the frame.
  void Reset(bool fromOpaque, bool messageMode);
  // The message text, wrapped to the frame, in a font whose lines fit in
  // it; message mode on.
  void SetMessage(std::u16string_view text);
  // The next item at its start place, transparent; ignored past ten.
  void AddItem(std::u16string_view text, int32_t messageId, const AtlasSprite* sprite, int32_t page);
  void Layout();
  void Show();
  void Hide();
  void ShowItems();
  void HideItems();
  // Only while shown.
  void Draw(int32_t ms);
  // The layer callback: the menu box is the data.
  static void DrawLayer(int32_t ms, void* menu);

  // The frame's pieces from "data/menu/ingame_box_pieces" (its texture in
  // bucket 1); FreeBoxPieces frees the material.
  void LoadBoxPieces();
  void FreeBoxPieces();

  // Layout of the item row and the caption.
  static constexpr float kItemWidth = 41, kItemHeight = 45, kItemStep = 51, kItemRowY = 345;
  // The message's room in the frame, and the height its lines may take,
  // clear of the frame's border (a line of 303 ran into the border).
  static constexpr float kMessageWidth = 284, kMessageHeight = 180, kMessageFitHeight = 164;

  BoxWidget frame;
  TextWidget message;
  ImageWidget dim, topBar, bottomBar;
  SpriteWidget items[kCapacity];
  bool dimEnabled = false, barsEnabled = false, messageMode = false, shown = false, itemsShown = false;
  int32_t clockMs = 0;
  int selected = 0, count = 0;
  int32_t defaultPage = 0;
  AfterMessageHook afterMessageHook = nullptr;
  // The widget whose animation-finished message shows the selected item's
  // page (none: no page waits).
  InGameWidget* pendingPageWindow = nullptr;
  // Moves and START pressed while a page was on its way: they act once the
  // page stands, START on the item the player had moved to.
  int heldStep = 0;
  bool heldConfirm = false;
  InGameMenuHost* host = nullptr;
  BoxPieces pieces;

};

}  // namespace vv
