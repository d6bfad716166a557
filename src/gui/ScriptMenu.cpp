/*
 * Builds a menu page from a global script table. Load keeps a registry reference to the table,
 * makes two frames, runs create and preinit, reads the options and items and lays the buttons out.
 * Activate runs init and hangs the menu frame on the root window, and Show hangs the button frame
 * under it. Deactivate detaches the page and deletes its group's resources; Reset runs deinit and
 * removes the windows. Scripts can remove windows themselves, so stored window pointers are paired
 * with handles that Alive checks.
 */
#include "gui/ScriptMenu.h"

#include <algorithm>
#include <cstdio>

#include "app/PhraseTable.h"
#include "game/GameSound.h"
#include "gui/ScriptMenuItem.h"
#include "render/Font.h"
#include "render/TextureCache.h"
#include "script/ClassBind.h"
#include "script/ScriptNumber.h"
#include "script/ScriptWideString.h"
#include "ui/Frame.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/GuiText.h"
#include "ui/SimpleButton.h"
#include "ui/WindowManager.h"
#include "ui/WmScript.h"

namespace vv {

namespace {

// Menus loaded one after another take turns with the two texture buckets,
// so the one going keeps its pictures while the next one loads.
int g_nextBucket = 14;
// Numbers the menus' window groups; every new menu object starts it again.
int g_loadCounter = 0;

// Reads a field of the form {x, y}; the fallback comes back whole when the field isn't a table.
GuiPoint VectorField(lua_State* L, int table, const char* key, GuiPoint fallback) {
  lua_getfield(L, table, key);
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    fallback = {ScriptNumberToFloat(L, -2), ScriptNumberToFloat(L, -1)};
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  return fallback;
}

// A phrase number or wide text.
std::u16string Text(lua_State* L, int index) {
  // lua_type, unlike lua_isnumber, doesn't take a numeric string for a number, so "12" stays text.
  if (lua_type(L, index) == LUA_TNUMBER) {
    const PhraseTable* phrases = PhraseTable::Instance();
    const int number = ScriptNumberToInt(L, index, -1);
    return phrases && number >= 0 ? std::u16string(phrases->Get(number)) : std::u16string(PhraseTable::kNoText);
  }
  if (lua_type(L, index) == LUA_TSTRING) return ReadScriptWString(L, index);
  return {};
}

}  // namespace

ScriptMenu::ScriptMenu() {
  g_loadCounter = 0;
  WindowManager* manager = Manager();
  if (lua_State* L = State()) {
    lua_pushnumber(L, kMenuVertical);
    lua_setglobal(L, "MENU_VERTICAL");
    lua_pushnumber(L, kMenuHorizontal);
    lua_setglobal(L, "MENU_HORIZONTAL");
  }
  if (manager) {
    textEffect_ = manager->TextEffects().AddEffect();
    manager->TextEffects().SetEffect(textEffect_, kTextReveal, 1.0f, 0);
  }
  Reset();
}

ScriptMenu::~ScriptMenu() {
  Reset();
  if (WindowManager* manager = Manager()) manager->TextEffects().RemoveEffect(textEffect_);
}

WindowManager* ScriptMenu::Manager() const { return WindowManager::Current(); }

lua_State* ScriptMenu::State() const {
  WindowManager* manager = Manager();
  return manager ? manager->ScriptState() : nullptr;
}

// Looks the handle up and compares addresses without touching the window, so a pointer to a
// deleted window may be passed in. The handle also tells apart a new window that took the old
// address.
Window* ScriptMenu::Alive(Window* window, uint32_t handle) const {
  WindowManager* manager = Manager();
  return window && manager && manager->FindWindowByHandle(handle) == window ? window : nullptr;
}

bool ScriptMenu::PushTable() const {
  // A registry reference means something only in the state that made it. On success the table is
  // left on the stack, on failure nothing is.
  if (tableRef_ == LUA_NOREF || !tableState_ || tableState_ != State()) return false;
  lua_rawgeti(tableState_, LUA_REGISTRYINDEX, tableRef_);
  if (lua_istable(tableState_, -1)) return true;
  lua_pop(tableState_, 1);
  return false;
}

// Calls the table's function as a method: the table is at top + 1, the error function at top + 2,
// then come the function, the table as self and the numbers, hence arguments.size() + 1. A missing
// function is passed over, and lua_settop drops whatever is left, an error message included.
void ScriptMenu::CallTable(const char* key, std::initializer_list<double> arguments) {
  lua_State* L = tableState_;
  WindowManager* manager = Manager();
  if (!L || !manager) return;
  const int top = lua_gettop(L);
  if (PushTable()) {
    lua_pushcfunction(L, manager->ScriptErrorFunction());
    lua_getfield(L, top + 1, key);
    if (lua_isfunction(L, -1)) {
      lua_pushvalue(L, top + 1);
      for (double argument : arguments) lua_pushnumber(L, argument);
      lua_pcall(L, int(arguments.size()) + 1, 0, top + 2);
    }
  }
  lua_settop(L, top);
}

// Finds items[itemNumber], or for a choice items[itemNumber][1][choiceNumber], so choice 2 of item
// 3 is items[3][1][2]. If a level is not a table, the lookups below it are skipped and the last
// check fails.
bool ScriptMenu::PushEntry(const Item* item) const {
  lua_State* L = tableState_;
  if (!item || !PushTable()) return false;
  const int top = lua_gettop(L) - 1;
  lua_getfield(L, -1, "items");
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, item->itemNumber);
    if (item->choice && lua_istable(L, -1)) {
      lua_rawgeti(L, -1, 1);
      if (lua_istable(L, -1)) lua_rawgeti(L, -1, item->choiceNumber);
    }
  }
  if (!lua_istable(L, -1)) {
    lua_settop(L, top);
    return false;
  }
  // The entry takes the menu table's slot, so the caller finds exactly one new value, at its old
  // top + 1.
  lua_replace(L, top + 1);
  lua_settop(L, top + 1);
  return true;
}

// Unlike CallTable, this passes no arguments, not even the table.
void ScriptMenu::CallElement(const Item* item, int element) {
  lua_State* L = tableState_;
  WindowManager* manager = Manager();
  if (!L || !manager) return;
  const int top = lua_gettop(L);
  if (PushEntry(item)) {
    lua_pushcfunction(L, manager->ScriptErrorFunction());
    lua_rawgeti(L, top + 1, element);
    if (lua_isfunction(L, -1)) lua_pcall(L, 0, 0, top + 2);
  }
  lua_settop(L, top);
}

void ScriptMenu::Post(int kind) {
  if (handler_) handler_(this, kind, 0, handlerUser_);
}

void ScriptMenu::PlaySound(int n) {
  if (gameSound) gameSound->PlayMenuSound(n);
}

bool ScriptMenu::Load(const char* name) {
  lua_State* L = State();
  WindowManager* manager = Manager();
  // loading_ turns away a Load made from this menu's own create or preinit.
  if (!L || !manager || !name || loading_) return false;
  // Looked up before Reset, so a wrong name leaves the present menu standing.
  lua_getglobal(L, name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  Reset();
  // luaL_ref pops the table pushed above, so Reset has to leave the stack as it found it.
  tableRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
  tableState_ = L;
  bucket_ = g_nextBucket;
  g_nextBucket = bucket_ == 14 ? 15 : 14;
  // The number keeps the groups of two loads of one table apart: with the counter at 10, "lobby"
  // gets the group "a#lobby".
  ++g_loadCounter;
  char number[16];
  std::snprintf(number, sizeof number, "%x#", unsigned(g_loadCounter));
  groupName_ = std::string(number) + name;

  // The frames belong to no menu group, so the group's teardown leaves them.
  manager->SetGroup(nullptr);
  auto makeFrame = [&](const char* frameName, int layer, uint32_t* handle) {
    auto* frame = new Frame();
    lua_newtable(L);
    lua_pushstring(L, frameName);
    lua_setfield(L, -2, "Name");
    frame->InitFromScript(L);
    lua_pop(L, 1);
    frame->SetPosition(0, 0);
    frame->SetSize(640, 480);
    frame->SetProperty(kPropertyLayer, layer);
    // Scripts find the frames by name (wm.GetWindow) like their own windows.
    PushScriptObject(L, frame);
    lua_pop(L, 1);
    *handle = frame->Handle();
    return frame;
  };
  menuFrame_ = makeFrame("menuparent", 4, &menuFrameHandle_);
  buttonFrame_ = makeFrame("buttonparent", 2, &buttonFrameHandle_);
  // Set before create runs, so that the windows the scripts make can be collected by this group's
  // name.
  manager->SetGroup(groupName_.c_str());
  manager->SetTextureBucket(bucket_);
  groupId_ = manager->GroupId();

  loading_ = true;
  CallTable("create", {});
  CallTable("preinit", {});
  loading_ = false;

  // The script counts from 1 and these from 0: an activeitem of {2, 3} gives item 1 and choice 2.
  // The choice stays -1 when only an item is given.
  int activeItem = 0, activeChoice = -1;
  const int top = lua_gettop(L);
  if (PushTable()) {
    const int table = lua_gettop(L);
    lua_getfield(L, table, "options");
    if (lua_istable(L, -1)) {
      const int options = lua_gettop(L);
      lua_getfield(L, options, "orientation");
      orientation_ = ScriptNumberToInt(L, -1) == kMenuVertical ? kMenuVertical : kMenuHorizontal;
      lua_getfield(L, options, "activeitem");
      if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        activeItem = ScriptNumberToInt(L, -2, 1) - 1;
        activeChoice = ScriptNumberToInt(L, -1, 1) - 1;
      } else {
        activeItem = ScriptNumberToInt(L, -1, 1) - 1;
      }
      lua_settop(L, options);
      // A vector left out keeps the value already held, such as the position (32, 351) from Reset.
      const GuiPoint position = VectorField(L, options, "position", {x_, y_});
      x_ = position.x;
      y_ = position.y;
      const GuiPoint padding = VectorField(L, options, "padding", {padX_, padY_});
      padX_ = padding.x;
      padY_ = padding.y;
      const GuiPoint size = VectorField(L, options, "size", {buttonFrame_->GetWidth(), buttonFrame_->GetHeight()});
      buttonFrame_->SetSize(size.x, size.y);
      lua_getfield(L, options, "numvisible");
      numVisible_ = ScriptNumberToInt(L, -1);
      lua_getfield(L, options, "title");
      title_ = Text(L, -1);
      lua_getfield(L, options, "subtitle");
      subtitle_ = lua_type(L, -1) == LUA_TSTRING ? ReadScriptWString(L, -1) : std::u16string();
    }
    lua_settop(L, table);
    ReadItems(table);
  }
  lua_settop(L, top);

  loaded_ = true;
  SetActiveItem(activeItem, activeChoice);
  for (Item* item : items_)
    if (Window* button = Alive(item->button, item->buttonHandle)) button->Hide();
  Layout();
  manager->SetGroup(nullptr);
  AdoptGroupWindows();
  return true;
}

void ScriptMenu::InitButtons(lua_State* L, int items) {
  WindowManager* manager = Manager();
  // loaded_ is still false while Load runs create and preinit, so a call from there does nothing.
  if (!loaded_ || !manager || L != tableState_ || !lua_istable(L, items)) return;
  // A relative index would point elsewhere once the menu table is pushed, so it is made absolute:
  // with five values on the stack, -2 becomes 4. Pseudo-indices stay as they are.
  if (items < 0 && items > LUA_REGISTRYINDEX) items = lua_gettop(L) + items + 1;
  for (const auto& record : records_) manager->RemoveWindow(Alive(record->button, record->buttonHandle));
  items_.clear();
  records_.clear();
  totalWidth_ = largestWidth_ = 0;
  const int top = lua_gettop(L);
  if (PushTable()) {
    lua_pushvalue(L, items);
    // The new list replaces the table's own, because PushEntry looks the callbacks up there by
    // number.
    lua_setfield(L, -2, "items");
    ReadItems(lua_gettop(L));
  }
  lua_settop(L, top);
  // With moving_ off, Layout puts the new items straight on their targets.
  moving_ = false;
  SetActiveItem(active_, -1);
  Layout();
}

// Turns the table's items into records and buttons, appending to what is there, so the callers
// clear the old ones first. records_ owns them all, unshown choices included, while items_ points
// at the one shown for each entry. The table index must be absolute, as values are pushed above
// it.
void ScriptMenu::ReadItems(int table) {
  lua_State* L = tableState_;
  WindowManager* manager = Manager();
  GuiResource* fontResource = manager->FindResource("FontTitle");
  Font* font = fontResource ? fontResource->GetFont() : nullptr;
  // Labels are measured at the font's own size.
  const float scaleX = font ? font->scaleX : 1, scaleY = font ? font->scaleY : 1;
  if (font) font->scaleX = font->scaleY = 1.0f;
  lua_getfield(L, table, "items");
  const int items = lua_gettop(L);
  const int count = lua_istable(L, items) ? int(lua_objlen(L, items)) : 0;
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, items, i);
    const int entry = lua_gettop(L);
    if (!lua_istable(L, entry)) {
      lua_settop(L, items);
      continue;
    }
    // A table as the first element makes the entry a set of choices, linked both ways, with the
    // first one shown; otherwise the entry is itself the item.
    lua_rawgeti(L, entry, 1);
    Item* shown = nullptr;
    if (lua_istable(L, -1)) {
      const int choices = lua_gettop(L);
      Item* last = nullptr;
      for (int c = 1; c <= int(lua_objlen(L, choices)); ++c) {
        lua_rawgeti(L, choices, c);
        if (lua_istable(L, -1)) {
          std::unique_ptr<Item> choice = MakeItem(L, lua_gettop(L), i, c, true, fontResource);
          choice->previousChoice = last;
          if (last) last->next = choice.get();
          last = choice.get();
          if (!shown) shown = last;
          records_.push_back(std::move(choice));
        }
        lua_pop(L, 1);
      }
    } else {
      std::unique_ptr<Item> item = MakeItem(L, entry, i, 0, false, fontResource);
      shown = item.get();
      records_.push_back(std::move(item));
    }
    // An entry with no usable choices gives no item, so indices can part from script numbers: if
    // entry 2 is empty, entry 3 sits at index 1 with itemNumber 3.
    if (shown) {
      items_.push_back(shown);
      // Only the shown choice's button goes into the frame; the other choices stay without a
      // parent.
      if (buttonFrame_) buttonFrame_->AddChild(shown->button);
      totalWidth_ += shown->size.x + padX_;
      largestWidth_ = std::max(largestWidth_, shown->size.x);
    }
    lua_settop(L, items);
  }
  lua_settop(L, items - 1);
  if (font) {
    font->scaleX = scaleX;
    font->scaleY = scaleY;
  }
}

std::unique_ptr<ScriptMenu::Item> ScriptMenu::MakeItem(lua_State* L, int entry, int itemNumber, int choiceNumber,
                                                         bool choice, GuiResource* fontResource) {
  auto item = std::make_unique<Item>();
  item->itemNumber = itemNumber;
  item->choiceNumber = choiceNumber;
  item->choice = choice;
  item->simple = !choice;
  auto* button = new SimpleButton();
  item->button = button;
  item->buttonHandle = button->Handle();
  button->SetActionCallback(&ScriptMenu::OnItemAction, this);
  button->SetInputCallback(&ScriptMenu::OnItemInput, this);
  GuiPoint size;
  lua_rawgeti(L, entry, 1);
  // Light userdata stands for a picture, whose size becomes the item's; anything else goes through
  // Text.
  if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
    if (choice && fontResource) button->AttachResource(fontResource);
    if (GuiResource* label = ScriptResource(L, -1)) {
      button->AttachResource(label);
      size = {GetResourceWidth(label), GetResourceHeight(label)};
    }
  } else {
    // Text: drawn as the button's title in the title font.
    item->label = Text(L, -1);
    if (fontResource) button->AttachResource(fontResource);
    float width = 0, height = 0;
    if (Font* font = fontResource ? fontResource->GetFont() : nullptr)
      MeasureTextWithEscapes(item->label, font, false, &width, &height);
    // Layout steps its rows by the same 32.
    size = {width, 32};
  }
  lua_pop(L, 1);
  // Further pictures of a simple item; a choice's third element is its
  // glow.
  for (int element : {3, 4}) {
    lua_rawgeti(L, entry, element);
    if (GuiResource* resource = ScriptResource(L, -1)) {
      if (choice && element == 3) {
        item->glowResource = resource;
      } else if (!choice) {
        button->AttachResource(resource);
        // Each picture sets the size anew, so element 4 wins over element 3, and both over the
        // label.
        size = {GetResourceWidth(resource), GetResourceHeight(resource)};
      }
    }
    lua_pop(L, 1);
  }
  lua_rawgeti(L, entry, 5);
  // A function here is the callback that Activate runs through CallElement. Any other value but
  // nil, even false, marks the item static.
  item->isStatic = !lua_isnil(L, -1) && !lua_isfunction(L, -1);
  lua_pop(L, 1);
  item->size = size;
  button->SetSize(size.x, size.y);
  button->SetTitle(item->label);
  return item;
}

float ScriptMenu::ColumnX() const {
  if (orientation_ != kMenuVertical) return x_;
  // A column whose widest item (a choice with its closing bracket) would
  // run off the screen's right edge moves left until it fits: a long car
  // name in the lobby's column was cut at the edge.
  WindowManager* manager = Manager();
  GuiResource* fontResource = manager ? manager->FindResource("FontTitle") : nullptr;
  Font* font = fontResource ? fontResource->GetFont() : nullptr;
  float bracket = 0, height = 0;
  if (font) MeasureTextWithEscapes(u" )", font, true, &bracket, &height);
  float widest = 0;
  for (const Item* item : items_) widest = std::max(widest, item->size.x + (item->choice ? bracket : 0.0f));
  // The column moves left but never right: where kScreenRight - widest is 20, an x_ of 32 becomes
  // 20; where it is 100, x_ stays 32.
  return std::min(x_, kScreenRight - widest);
}

void ScriptMenu::Layout() {
  float sum = 0;
  for (const Item* item : items_) sum += item->size.x + padX_;
  // Centres the row on 320: two items 100 wide with padding 20 sum to 240, so they start at 200
  // and 320. The padding after the last item counts too.
  float x = 320 - sum / 2;
  const float columnX = ColumnX();
  // A column with a number of visible rows keeps to its own area: its
  // first row at the menu position, the rows scrolled only as far as the
  // active one needs, the rest hidden (a column scrolled by the active row
  // alone would slide its first rows under the title). Without one, the
  // column keeps the active item at the menu position.
  const bool windowed = orientation_ == kMenuVertical && numVisible_ > 0;
  if (windowed) {
    // Scrolls just far enough to bring the active row in: active 5 with 4 visible rows lifts a
    // first row of 0 to 2. The second clamp keeps the window from running past the last row.
    firstVisible_ = std::clamp(firstVisible_, active_ - numVisible_ + 1, active_);
    firstVisible_ = std::clamp(firstVisible_, 0, std::max(0, ItemCount() - numVisible_));
  }
  const int anchor = windowed ? firstVisible_ : active_;
  for (size_t i = 0; i < items_.size(); ++i) {
    Item* item = items_[i];
    item->index = int(i);
    // Rows are 32 plus the padding apart, counted from the anchor: with padY_ 4 and anchor 2, row
    // 3 is at y_ + 36.
    item->target = orientation_ == kMenuVertical
                       ? GuiPoint{columnX, y_ + (32 + padY_) * float(int(i) - anchor)}
                       : GuiPoint{x, y_};
    x += item->size.x + padX_;
    // While moving_ is set only the target changes, so a layout doesn't make the items jump.
    if (!moving_) item->position = item->previous = item->target;
    if (Window* button = Alive(item->button, item->buttonHandle)) {
      button->SetPosition(item->position);
      if (windowed && (int(i) < firstVisible_ || int(i) >= firstVisible_ + numVisible_)) button->Hide();
      else button->Show();
    }
  }
}

// Puts the group's loose windows under the menu frame, so that they come and go with it. Windows
// that have a parent are passed over, which lets Load and Activate both call this. Buttons of
// choices stay loose, and Reset removes them through their records.
void ScriptMenu::AdoptGroupWindows() {
  WindowManager* manager = Manager();
  Window* frame = Alive(menuFrame_, menuFrameHandle_);
  if (!manager || !frame) return;
  std::vector<Window*> windows;
  manager->CollectWindowsOfGroup(groupName_.c_str(), &windows);
  for (Window* window : windows) {
    if (window->Parent() || window->MenuExempt() != 0) continue;
    const bool choiceButton = std::any_of(records_.begin(), records_.end(),
                                          [window](const auto& r) { return r->choice && r->button == window; });
    if (!choiceButton) frame->AddChild(window);
  }
}

void ScriptMenu::Reset() {
  // A menu outliving the window manager's script state has nothing to
  // release in it.
  if (tableRef_ != LUA_NOREF && State() == tableState_) {
    // deinit runs first, while the table reference and the windows are still there for it to use.
    CallTable("deinit", {});
    luaL_unref(tableState_, LUA_REGISTRYINDEX, tableRef_);
  }
  ++resets_;
  tableRef_ = LUA_NOREF;
  tableState_ = nullptr;
  loaded_ = shown_ = false;
  pendingCommand_ = 0;
  x_ = 32;
  y_ = 351;
  padX_ = padY_ = 0;
  orientation_ = kMenuHorizontal;
  title_.clear();
  subtitle_.clear();
  help_.clear();
  pendingHelp_.clear();
  helpChanged_ = false;
  active_ = firstVisible_ = numVisible_ = 0;
  totalWidth_ = largestWidth_ = 0;
  animating_ = hiding_ = notify_ = moving_ = false;
  pendingStartShow_ = pendingStartHide_ = false;
  titleTimerOn_ = introOn_ = false;
  // The frames take the item buttons and the adopted windows with them;
  // the choices not shown are removed one by one. Scripts may have removed
  // any of them already.
  if (WindowManager* manager = Manager()) {
    manager->RemoveWindow(Alive(menuFrame_, menuFrameHandle_));
    // Removed by itself, because before Show and after Hide it is not a child of the menu frame.
    manager->RemoveWindow(Alive(buttonFrame_, buttonFrameHandle_));
    for (const auto& record : records_) manager->RemoveWindow(Alive(record->button, record->buttonHandle));
  }
  items_.clear();
  records_.clear();
  menuFrame_ = buttonFrame_ = nullptr;
  // With the name gone, Deactivate skips the group's resources, so it has to run before Reset if
  // it is to delete them.
  groupName_.clear();
  groupId_ = 0;
}

void ScriptMenu::Activate() {
  WindowManager* manager = Manager();
  if (!manager || !loaded_) return;
  // init may make windows too, so the group and bucket are set around it as in Load, and its loose
  // windows are adopted afterwards.
  manager->SetGroup(groupName_.c_str());
  manager->SetTextureBucket(bucket_);
  CallTable("init", {});
  manager->SetGroup(nullptr);
  AdoptGroupWindows();
  CallTable("buttonChange", {0, double(active_ + 1), 0});
  // The empty check must come first: with no items the clamp's upper bound would be -1, below its
  // lower one.
  if (!items_.empty()) CallElement(items_[size_t(std::clamp(active_, 0, ItemCount() - 1))], 5);
  Window* frame = Alive(menuFrame_, menuFrameHandle_);
  // The frame is looked up only after the scripts ran, and one already hung up gets no second show
  // event.
  if (frame && !frame->Parent()) {
    manager->RootWindow()->AddChild(frame);
    manager->PostEvent(manager->NewEvent(kGuiShow), frame, nullptr);
  }
}

// Takes the page off the screen but keeps the frames, the records and the table reference, so
// Activate can bring it back; init then runs again.
void ScriptMenu::Deactivate() {
  WindowManager* manager = Manager();
  if (!manager) return;
  if (!groupName_.empty()) {
    // Collected into a list first, so that the group isn't being walked while its resources are
    // deleted.
    std::vector<GuiResource*> resources;
    manager->CollectResourcesOfGroup(groupName_.c_str(), &resources);
    for (GuiResource* resource : resources) manager->DeleteResource(resource);
  }
  if (TextureCache* cache = TextureCache::Instance()) cache->ReleaseBucket(bucket_);
  Window* frame = Alive(menuFrame_, menuFrameHandle_);
  if (frame && frame->Parent() == manager->RootWindow()) {
    manager->RootWindow()->RemoveChild(frame);
    manager->PostEvent(manager->NewEvent(kGuiHide), frame, nullptr);
  }
}

void ScriptMenu::Show() {
  Window* frame = Alive(menuFrame_, menuFrameHandle_);
  Window* buttons = Alive(buttonFrame_, buttonFrameHandle_);
  // Load leaves the button frame without a parent, so the items are joined to the page only here.
  if (frame && buttons && buttons->Parent() != frame) frame->AddChild(buttons);
  shown_ = true;
  titleTimerOn_ = introOn_ = true;
  titleStart_ = introStart_ = clock_;
  introValue_ = 0;
  if (WindowManager* manager = Manager()) manager->TextEffects().StartEffect(textEffect_);
}

// Detaches the button frame at once, without the slide of HideButtons. The frame lives on for the
// next Show.
void ScriptMenu::Hide() {
  shown_ = false;
  Window* frame = Alive(menuFrame_, menuFrameHandle_);
  Window* buttons = Alive(buttonFrame_, buttonFrameHandle_);
  if (frame && buttons && buttons->Parent() == frame) frame->RemoveChild(buttons);
}

void ScriptMenu::ShowButtons(bool notify) {
  animating_ = true;
  hiding_ = false;
  notify_ = notify;
  animTime_ = 0;
  if (notify) Post(kMenuButtonsShowing);
  // The frame starts 150 units below its place and ends at its origin.
  animStart_ = {0, 150};
  animEnd_ = {0, 0};
  if (Window* buttons = Alive(buttonFrame_, buttonFrameHandle_)) buttons->SetPosition(animStart_);
  SetActiveItem(active_, -1);
}

void ScriptMenu::HideButtons(bool notify) {
  // A page that goes takes no choice that waited for it to stand.
  pendingCommand_ = 0;
  animating_ = true;
  hiding_ = true;
  notify_ = notify;
  animTime_ = 0;
  titleTimerOn_ = true;
  titleStart_ = clock_;
  if (notify) {
    Post(kMenuButtonsHiding);
    pendingStartHide_ = true;
  }
  Window* buttons = Alive(buttonFrame_, buttonFrameHandle_);
  // Starts from where the frame is now, so a hide that interrupts a show at y = 60 goes from 60 to
  // 150.
  animStart_ = buttons ? buttons->GetPosition() : GuiPoint{};
  animEnd_ = {0, 150};
  pendingHelp_.clear();
  helpChanged_ = true;
}

// An index out of range, such as -1 or ItemCount(), gives a zero or empty result here and in the
// readers below.
GuiPoint ScriptMenu::ItemPosition(int index) const {
  return index >= 0 && index < ItemCount() ? items_[size_t(index)]->position : GuiPoint{};
}
GuiPoint ScriptMenu::ItemSize(int index) const {
  return index >= 0 && index < ItemCount() ? items_[size_t(index)]->size : GuiPoint{};
}
float ScriptMenu::ItemAlpha(int index) const {
  return index >= 0 && index < ItemCount() ? items_[size_t(index)]->alpha : 0.0f;
}
float ScriptMenu::ItemGlow(int index) const {
  return index >= 0 && index < ItemCount() ? items_[size_t(index)]->glow : 0.0f;
}
const std::u16string& ScriptMenu::ItemLabel(int index) const {
  // Static, because the function returns a reference and a local string would be gone by then.
  static const std::u16string kNone;
  return index >= 0 && index < ItemCount() ? items_[size_t(index)]->label : kNone;
}
int ScriptMenu::ItemChoice(int index) const {
  return index >= 0 && index < ItemCount() ? items_[size_t(index)]->choiceNumber : 0;
}
SimpleButton* ScriptMenu::ItemButton(int index) const {
  if (index < 0 || index >= ItemCount()) return nullptr;
  const Item* item = items_[size_t(index)];
  // The cast holds because MakeItem creates the button as a SimpleButton. The result is null once
  // a script has removed it.
  return static_cast<SimpleButton*>(Alive(item->button, item->buttonHandle));
}
// Null after Reset, or once a script has removed the frame.
Frame* ScriptMenu::MenuFrame() const { return static_cast<Frame*>(Alive(menuFrame_, menuFrameHandle_)); }
Frame* ScriptMenu::ButtonFrame() const { return static_cast<Frame*>(Alive(buttonFrame_, buttonFrameHandle_)); }

}  // namespace vv
