#pragma once

// The object of the game's menu mode. The game object makes it when it
// enters the front end and deletes it when it leaves; meanwhile the main
// loop calls Update and then Draw once a frame. It starts the window
// manager, runs the menus' main script "data/scripts/main.qed" (hashing it
// and every script it loads for the network's content check), owns the two
// script menus it switches between, the confirmation dialog, the message
// box, the help bar, the menu map and the backgrounds behind the menus
// (pictures, a looping video, the attract video), turns keys and pad
// buttons into menu actions, and covers every change into and out of the
// menus with a fade of 0.3 s. The menus' texture groups load in the
// background, one texture a frame, with a small pulsing square while they
// do. Scripts reach it as the global `GUI` (FrontEndScript.cpp). Main
// thread only.
//
// Positions are on the 640 x 480 virtual screen; drawing scales them.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Message.h"
#include "gui/ConfirmationDialog.h"
#include "gui/CreditsRoll.h"
#include "gui/FrontEndView.h"
#include "gui/HelpBar.h"
#include "gui/MenuBackgrounds.h"
#include "gui/MenuButtons.h"
#include "script/Lua.h"
#include "gui/MenuScene.h"
#include "gui/MessageBox.h"
#include "render/Material.h"
#include "render/SpriteAtlas.h"
#include "script/ClassBind.h"
#include "script/Lua.h"

namespace vv {

class AnimatedWindowManager;
class Font;
class MenuMap;
class ScriptMenu;
class TextEffectList;
class WindowManager;

inline constexpr const char* kFrontEndMainScript = "data/scripts/main.qed";

// What the attract videos of this run did, for the start-up trace.
struct AttractLog {
  int started = 0;
  // Ended by the scripts (a key) before the video came to its end.
  int cutShort = 0;
  // The front-end clock at the first start, seconds; -1 before one.
  float firstStartSeconds = -1;
};

class FrontEnd : public ClassBind {
 public:
  // The fade covers its whole range in this time.
  static constexpr float kFadeSeconds = 0.3f;
  static constexpr float kFadeRate = 3.3333333f;
  // The loading indicator: a square at the bottom right.
  static constexpr float kIndicatorX = 603, kIndicatorY = 443, kIndicatorSize = 32;
  // The texture buckets of the menus' groups, loaded in this order.
  static constexpr int kTextureGroupBuckets[3] = {0, 14, 15};
  static constexpr int kControllers = 4;

  FrontEnd();
  ~FrontEnd() override;

  // Binds the object as `GUI` with the phrase formatters, listens to the
  // menu and editor messages, and makes the text effects, the animated
  // windows (with their script functions) and the menu scene.
  void RegisterGui();
  // Starts the window manager and runs the main script.
  void Start();
  // Loads what the menus need while the loading screen shows; the screen
  // is black afterwards until the first menu fades in.
  void PreloadResources();
  // One frame of logic; whether the menus still run (the window manager
  // runs and the application is not quitting).
  bool Update(int32_t ms);
  // One frame of drawing, inside the renderer's scene.
  void Draw(int32_t ms);
  // The tear-down, in this order, before the object is deleted.
  void Shutdown();
  void UnregisterGui();
  void ReleaseResources();

  static void OnMessage(const Message& message, void* user);
  void HandleMessage(const Message& message);

  // The screen fade.
  void FadeToBlack();
  void FadeFromBlack();
  void DrawFade(int32_t ms);

  // The menus' texture groups.
  void StartTextureGroupLoading();
  void LoadNextTexture(bool flush);
  void DrawLoadingIndicator(int32_t ms);

  // Menus and their switching (FrontEndMenus.cpp).
  void EnterMenu(const char* name);
  void BeginMenuSwitch();
  void StepMenuSwitch();
  static void OnMenuEvent(ScriptMenu* menu, int kind, int zero, void* user);
  // Keys, and the game controllers' menu buttons, become menu actions.
  void MapKeyboardToMenu();
  void MapControllersToMenu();
  // An action for the menu on screen; during a switch, or behind a choice
  // not yet made, it waits (see FrontEndMenus.cpp).
  void MapMenuAction(int action);
  void ReleaseHeldPresses();
  // While the confirmation box is up: the presses held behind the choice
  // that opened it, and those made while it opens, are kept for it.
  void KeepPressesForDialog();
  void PostMenuAction(int action);
  bool ChoiceWaiting() const;

  // Dialogs and the help bar.
  void OpenConfirmationDialog(const std::u16string& text, int firstChoice = 1);
  void CloseConfirmationDialog(int result);
  void OpenMessageBox(const std::u16string& text, int buttons);
  void CloseMessageBox(bool post, int result);
  void SetHelpEntries(const HelpEntry (&entries)[3], bool deferred);
  void SwitchHelpBar(bool animate);

  // The backgrounds' and videos' script methods.
  void SetBackground(const char* name) { backgrounds_->SetBackground(name); }
  void SetBackgroundVideo(const char* name) { backgrounds_->SetBackgroundVideo(name); }
  void PlayVideo(const char* name, bool keepMusicOff) { backgrounds_->PlayVideo(name, keepMusicOff); }
  void StartAttract();
  void EndAttract();
  static const AttractLog& Attracts();

  // Runs after the menus' main script in each front end's script state,
  // outside the content digest (start-up sets it for tests that drive the
  // game through the scripts' own tables).
  static void SetAfterMainScript(void (*run)(lua_State* L));

  // The menu car (MenuScene.h) and the credits.
  void LoadCar(int car, int skin) { scene_.LoadCar(car, skin); }
  void HideCar() { scene_.HideCar(); }
  void SetCarPose(int pose) { scene_.SetCarPose(pose); }
  void LoadCarSkin(int skin) { scene_.LoadCarSkin(skin); }
  void SetCarRotate(bool on) { scene_.SetCarRotate(on); }
  void AllowCarRotate(bool on) { scene_.AllowCarRotate(on); }
  void UpdateMenuCar(int32_t ms) { scene_.Update(ms); }
  void DrawMenuScene() { scene_.Draw(); }
  void PlayCredits();

  // The game object's started flag (also set by the scripts' StartGame).
  void SetGameStarted(bool started) { gameStarted_ = started; }
  bool GameStarted() const { return gameStarted_; }

  // What the script table and the tests read.
  ScriptMenu* CurrentMenu() const { return current_; }
  ScriptMenu* NextMenu() const { return next_; }
  bool Switching() const { return switching_; }
  int SwitchStep() const { return step_; }
  bool Leaving() const { return leaving_; }
  float Clock() const { return clock_; }
  float FadeAlpha() const { return fadeAlpha_; }
  bool Fading() const { return fading_; }
  bool TextureGroupsLoading() const { return texturesLoading_; }
  int PendingTextures() const { return texturesPending_; }
  ConfirmationDialog& Dialog() { return dialog_; }
  MessageBox& Box() { return messageBox_; }
  HelpBar& Help() { return helpBar_; }
  MenuButtons& Buttons() { return buttons_; }
  MenuScene& Scene() { return scene_; }
  CreditsRoll& Credits() { return credits_; }
  MenuBackgrounds& Backgrounds() { return *backgrounds_; }
  const Material& FlatMaterial() const { return flat_; }
  MenuMap* GetMenuMap() const { return menuMap_.get(); }
  bool DialogOpen() const { return dialog_.IsOpen() || messageBox_.IsOpen(); }
  void SetIgnoreCarState() { ignoreCarState_ = true; }
  void SetControllerDisconnectCheck(bool on) { controllerDisconnectCheck_ = on; }
  void SetOnlineOptionsAllowed(bool on) { onlineOptionsAllowed_ = on; }
  void SetOnlineOptionsEnabled(bool on) { onlineOptionsEnabled_ = on; }
  void SetControllerAllowed(int controller, bool allowed);
  void ResetAllowedControllers();
  bool ControllerAllowed(int controller) const;

 private:
  Font* FindFont(const char* name) const;
  FrontEndView View() const;
  // The registry font under a resource name of the window manager.
  void AddFontResource(const char* resource, const char* font);
  void SetScriptGlobals(lua_State* L);
  void HashMainScript();
  int TexturesToLoad() const;
  void FinishOutstandingLoads();
  // The current menu's context fills the script timers' slot.
  void PublishMenuContext();

  WindowManager* manager_ = nullptr;
  bool registered_ = false;
  bool gameStarted_ = false;
  float clock_ = 0;
  bool leaving_ = false;
  bool controllerDisconnectCheck_ = false;
  bool onlineOptionsAllowed_ = false, onlineOptionsEnabled_ = false;
  std::unique_ptr<TextEffectList> textEffects_;
  std::unique_ptr<AnimatedWindowManager> animations_;
  Material flat_;
  bool flatMade_ = false;
  SpriteAtlas garageAtlas_;
  AtlasSprite* purchaseBar_ = nullptr;
  AtlasSprite* purchaseCarGlow_ = nullptr;

  // The script menus: two widgets used in turn.
  std::unique_ptr<ScriptMenu> menus_[2];
  int nextIndex_ = 0;
  ScriptMenu* current_ = nullptr;
  ScriptMenu* next_ = nullptr;
  bool switching_ = false;
  int step_ = 0;
  bool ignoreCarState_ = false;
  // Menu presses that wait, oldest first: for the menu that comes during a
  // switch, and behind a choice the menu has not acted on yet (those are
  // the answers of a question the choice opens).
  struct HeldPress {
    int action;
    bool afterChoice;
  };
  HeldPress held_[16] = {};
  int heldCount_ = 0;
  bool choicePosted_ = false;
  // The names the posted 3002 messages point at until they are delivered.
  std::string enteredNames_[8];
  int enteredNameNext_ = 0;

  ConfirmationDialog dialog_;
  MessageBox messageBox_;
  HelpBar helpBar_;
  MenuButtons buttons_;
  bool allowedControllers_[kControllers] = {};

  MenuScene scene_;
  CreditsRoll credits_;
  // The game's data is there (a property database).
  bool gameData_ = false;
  std::unique_ptr<MenuBackgrounds> backgrounds_;
  // Made by Start, after the window manager: its windows are the manager's.
  std::unique_ptr<MenuMap> menuMap_;

  // The fade.
  float fadeTimer_ = 0, fadeAlpha_ = 0, fadeStart_ = 0, fadeTarget_ = 0;
  bool fading_ = false;

  // The texture groups.
  bool texturesLoading_ = false;
  int texturesPending_ = 0;
  int textureBucketIndex_ = 0;
  float indicatorClock_ = 0;
};

}  // namespace vv
