#pragma once

// A menu screen made from a global script table: a row (or column) of item
// buttons with a title and a help line, moved through by the menu actions,
// with buttons that slide and fade in and out, and calls into the table's
// functions when items are entered, left, changed or chosen. The table's
// own functions make the rest of the screen as ordinary windows in the
// menu's window group, which the menu gathers under its frame. Every call
// into the table is protected with the window manager's error function,
// so a failing script never unwinds through the menu.
//
// The front end keeps two and loads each menu into the spare one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/Lua.h"
#include "ui/Window.h"

namespace vv {

class Font;
class Frame;
class GuiResource;
class SimpleButton;
class WindowManager;

enum MenuOrientation : int { kMenuHorizontal = 0, kMenuVertical = 1 };

// What the menu tells its owner.
enum ScriptMenuEvent : int {
  kMenuButtonsShowing = 1,
  kMenuButtonsShown = 2,
  kMenuButtonsHiding = 3,
  kMenuButtonsHidden = 4,
  kMenuTitleTimerDone = 6,
  kMenuItemChosen = 15,
  kMenuBack = 16,
  kMenuRightAction = 17,
  kMenuLeftAction = 18,
};

// The menu's sounds.
enum : int { kMenuSoundMove = 0, kMenuSoundSelect = 1, kMenuSoundBack = 2, kMenuSoundError = 3 };

class ScriptMenu {
 public:
  // Where a column's items (and a choice's bracket) end at the furthest,
  // in the 640-wide virtual screen.
  static constexpr float kScreenRight = 632.0f;
  using EventHandler = void (*)(ScriptMenu* menu, int kind, int zero, void* user);

  // Registers MENU_VERTICAL and MENU_HORIZONTAL, takes a text effect of the
  // window manager (which must exist) and starts empty.
  ScriptMenu();
  ~ScriptMenu();
  ScriptMenu(const ScriptMenu&) = delete;
  ScriptMenu& operator=(const ScriptMenu&) = delete;

  // False, with nothing changed, when the global is not a table or when
  // the menu is loading already (a table's create or preinit that enters a
  // menu would otherwise rebuild this one under the load).
  bool Load(const char* name);
  void Reset();
  void Activate();
  void Deactivate();
  void Show();
  void Hide();
  void ShowButtons(bool notify);
  void HideButtons(bool notify);
  bool IsButtonAnimationRunning() const { return animating_; }
  // A choice or a back pressed that waits for the page to stand.
  bool ChoiceWaiting() const { return pendingCommand_ != 0 && loaded_ && !hiding_; }
  // The item (0-based) and, in a choice item, its choice (0-based; -1
  // keeps the one shown).
  void SetActiveItem(int index, int choice);
  // The clock and the frame's length, in seconds.
  void Update(float clock, float elapsed);
  void DrawItems();
  void DrawGlows();
  void DrawTitle();

  void SetEventHandler(EventHandler handler, void* user) {
    handler_ = handler;
    handlerUser_ = user;
  }
  void SetTitleFont(Font* font) { titleFont_ = font; }

  // What the owner and the tests read.
  bool IsLoaded() const { return loaded_; }
  bool IsShown() const { return shown_; }
  int ActiveItem() const { return active_; }
  // The left edge of a column's items: its position, or further left as
  // far as its widest item needs to end inside the screen (a page's texts
  // beside the column end before it).
  float ColumnX() const;
  int ItemCount() const { return int(items_.size()); }
  int TextureBucket() const { return bucket_; }
  const std::string& GroupName() const { return groupName_; }
  // The window group's id: the menu's context for script timers.
  uint32_t ContextId() const { return groupId_; }
  // The registry reference of the menu's script table (none: LUA_NOREF).
  int ScriptReference() const { return tableRef_; }
  void SetClock(float clock) { clock_ = clock; }
  // A new help line, revealed again from the menu's clock.
  void SwitchButtonText(const std::u16string& text);
  // The items are built again from the table at the stack index, which
  // becomes the menu table's "items"; the active item stays where it can.
  void InitButtons(lua_State* L, int items);
  GuiPoint ItemPosition(int index) const;
  GuiPoint ItemSize(int index) const;
  float ItemAlpha(int index) const;
  float ItemGlow(int index) const;
  const std::u16string& ItemLabel(int index) const;
  // The choice an item shows (1-based), 0 for a simple item.
  int ItemChoice(int index) const;
  SimpleButton* ItemButton(int index) const;
  Frame* MenuFrame() const;
  Frame* ButtonFrame() const;
  const std::u16string& Title() const { return title_; }
  const std::u16string& HelpLine() const { return help_; }
  float IntroValue() const { return introValue_; }
  int Orientation() const { return orientation_; }

 private:
  struct Item;

  static int OnItemInput(const float* arguments, Window* window, void* user);
  static int OnItemAction(const float* arguments, Window* window, void* user);

  WindowManager* Manager() const;
  lua_State* State() const;
  // Pushes the menu table; false (nothing pushed) without one.
  bool PushTable() const;
  // The table's function `key` called with the table and the numbers.
  void CallTable(const char* key, std::initializer_list<double> arguments);
  // Element `element` of the item's script entry, called without arguments
  // when it is a function.
  void CallElement(const Item* item, int element);
  // Pushes the item's script entry (the item's or the choice's table).
  bool PushEntry(const Item* item) const;
  void Post(int kind);
  void PlaySound(int n);

  void ReadOptions(int table);
  void ReadItems(int table);
  std::unique_ptr<Item> MakeItem(lua_State* L, int entry, int itemNumber, int choiceNumber, bool choice,
                                 GuiResource* font);
  void Layout();
  void AdoptGroupWindows();
  // The choice replaces the item shown at the index in the items and in
  // the button frame.
  void ShowChoice(int index, Item* choice);
  Window* Alive(Window* window, uint32_t handle) const;

  void MoveVertical(int step);
  void MoveHorizontalItem(int step);
  void MoveSideways(int step);
  void ChangedActive(int old);
  void Choose();
  void Back();

  int pendingCommand_ = 0;
  int resets_ = 0;   // counts Reset calls, so a call can tell the menu was replaced
  int tableRef_ = LUA_NOREF;
  lua_State* tableState_ = nullptr;
  bool loaded_ = false;
  bool loading_ = false;
  bool shown_ = false;
  float clock_ = 0;
  uint32_t groupId_ = 0;
  std::string groupName_;
  int active_ = 0;
  int firstVisible_ = 0;
  int bucket_ = 0;
  int textEffect_ = -1;
  std::u16string help_, pendingHelp_;
  bool helpChanged_ = false;
  float helpTime_ = 0;
  Frame* menuFrame_ = nullptr;
  Frame* buttonFrame_ = nullptr;
  uint32_t menuFrameHandle_ = 0, buttonFrameHandle_ = 0;
  float totalWidth_ = 0, largestWidth_ = 0;
  int numVisible_ = 0;
  bool animating_ = false, hiding_ = false, notify_ = false;
  float animTime_ = 0;
  GuiPoint animStart_, animEnd_;
  bool pendingStartShow_ = false, pendingStartHide_ = false;
  std::u16string title_, subtitle_;
  Font* titleFont_ = nullptr;
  bool titleTimerOn_ = false;
  float titleStart_ = 0;
  bool introOn_ = false;
  float introStart_ = 0, introValue_ = 0;
  float x_ = 32, y_ = 351, padX_ = 0, padY_ = 0;
  int orientation_ = kMenuHorizontal;
  bool moving_ = false;
  float moveStart_ = 0;
  std::vector<Item*> items_;                    // in display order
  std::vector<std::unique_ptr<Item>> records_;  // every item and choice
  EventHandler handler_ = nullptr;
  void* handlerUser_ = nullptr;
};

}  // namespace vv
