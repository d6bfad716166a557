/*
 * Carries the menus from registration to release. RegisterGui connects the script functions and
 * the message queue, Start builds the window manager and the pages and runs the main script, and
 * PreloadResources loads pictures, credits and sounds. Each frame then takes an Update, which
 * moves time, input, windows and backgrounds on, and a Draw, which paints them from back to front.
 * Leaving is driven by messages: a fade to black starts, its end comes back as a trigger, and the
 * front end reports that it has left once its loads are finished. Shutdown, UnregisterGui and
 * ReleaseResources each undo a different part of the setup.
 */
#include "gui/FrontEnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Application.h"
#include "app/InputManager.h"
#include "app/SettingsStore.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "core/Sha1.h"
#include "game/GameCareer.h"
#include "game/GameMessages.h"
#include "game/GameNetworkService.h"
#include "game/GameSound.h"
#include "game/flow/GameFlow.h"
#include "gui/FrontEndScript.h"
#include "app/PointerState.h"
#include "gui/MenuMap.h"
#include "gui/MenuPointer.h"
#include "gui/ScriptMenu.h"
#include "render/FontRegistry.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "gui/LoadingProgressScreen.h"
#include "script/FrontEndHooks.h"
#include "script/ScriptHost.h"
#include "ui/AnimatedWindowManager.h"
#include "ui/AnimatedWindowScript.h"
#include "ui/ButtonIcons.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/Root.h"
#include "ui/TextEffectList.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

// The files whose digest joins the main scripts' in the network's content
// check, in this order.
constexpr const char* kHashedFiles[] = {"data/Database/Velvane2.db", "Data/Global/Dynamics/Dynamic_Objects.qed",
                                        "Data/Global/Dynamics/Surfaces.qed"};
// The flat material's flags: no depth write, clamped in both directions.
constexpr uint32_t kFlatMaterialFlags = 14;
constexpr int kFlatShader = 16;
constexpr int kGarageAtlasBucket = 1;
constexpr int kPreloadBuckets[3] = {0, 1, 2};
constexpr float kQuarterTurn = 1.5707964f;
// The scales of the virtual screen: w / 640 and h / 480.
constexpr float kPerVirtualWidth = 0.0015625f, kPerVirtualHeight = 0.0020833334f;

// Without a message queue the post is dropped, so callers need no check of their own.
void PostMessage(int32_t id, int32_t argument = 0) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(id, argument);
}

// Null without a script host. RegisterGui goes on without the script functions in that case, while
// Start treats it as fatal.
lua_State* HostState() {
  ScriptHost* host = ScriptHost::Instance();
  return host ? host->State() : nullptr;
}

void SetNumber(lua_State* L, const char* name, double value) {
  lua_pushnumber(L, lua_Number(value));
  lua_setglobal(L, name);
}

// The script loader's hook calls this with the digest as `user`, so script blocks are added to the
// same running digest as the files hashed before them.
void HashBlock(const void* block, size_t bytes, void* user) {
  Sha1Input(static_cast<Sha1Context*>(user), block, bytes);
}

// Each call advances the archives' read queue; the loop ends when it is
// empty.
void PumpArchiveReads() {
  if (ArchiveManager* archives = ArchiveManager::Instance())
    while (archives->HasPendingReads()) continue;
}

// Without an Application nothing can ask to quit, so only the window manager decides.
bool WindowManagerRuns(const WindowManager* manager) {
  const Application* application = Application::Instance();
  return manager && manager->MenuActive() && !(application && application->QuitRequested());
}

// Kept outside the class, so the counts go on across front ends that are destroyed and made again.
AttractLog g_attracts;

}  // namespace

// The backgrounds read the menu switch's step through the callback. It gives -1 when no switch is
// under way, because step_ alone is also 0 at rest.
FrontEnd::FrontEnd()
    // The pictures need the game's render device; a front end drawn by
    // another renderer (a test's) runs the backgrounds without pictures.
    : backgrounds_(std::make_unique<MenuBackgrounds>(dynamic_cast<RenderDevice*>(CurrentRenderer()),
                                                     [this] { return switching_ ? step_ : -1; })) {}

// Shutdown clears manager_ and UnregisterGui clears registered_, so after an explicit tear-down
// neither runs a second time here.
FrontEnd::~FrontEnd() {
  // A front end deleted without its tear-down (a test, a failed start)
  // still lets go of what it holds.
  if (manager_) Shutdown();
  // The queue holds `this` as the listener's user pointer, so the listener must be gone before the
  // object is.
  if (registered_) UnregisterGui();
}

// --- registration and start ----------------------------------------------------

void FrontEnd::RegisterGui() {
  lua_State* L = HostState();
  if (L) {
    RegisterFrontEndScript(L, this);
    // Animated windows get their script functions in the same state.
    RegisterAnimationScript(L);
  }
  if (MessageQueue* queue = MessageQueue::Instance())
    queue->AddListener(&FrontEnd::OnMessage, EVENTTYPE_MENU | EVENTTYPE_EDITOR, this);
  leaving_ = false;
  texturesLoading_ = false;
  texturesPending_ = 0;
  onlineOptionsAllowed_ = onlineOptionsEnabled_ = false;
  const GameFlow* game = GameFlow::Instance();
  gameStarted_ = game && game->IsGameStarted();
  textEffects_ = std::make_unique<TextEffectList>();
  animations_ = std::make_unique<AnimatedWindowManager>(MessageQueue::Instance(), "front end's animated windows");
  // Without a property database (the front end's own tests) the scene's
  // world stays empty (nothing lights the car or reflects on it) and the
  // credits are optional.
  gameData_ = GetPropertyDb() != nullptr;
  scene_.Create(gameData_);
  registered_ = true;
}

Font* FrontEnd::FindFont(const char* name) const {
  FontRegistry* fonts = FontRegistry::Instance();
  return fonts ? fonts->Find(name) : nullptr;
}

// A resource that already has this name is kept and the font is not looked up. Needs manager_, so
// it can only be called after Start has acquired it.
void FrontEnd::AddFontResource(const char* resource, const char* font) {
  if (!manager_->FindResource(resource)) manager_->NewFontResource(resource, FindFont(font));
}

// Must run before the main script, which may read these names as it loads. The message box values
// combine as bits: MESSAGEBOX_OKGARAGE is 12, OK (4) plus GOGARAGE (8), and MESSAGEBOX_OKCARSHOP
// is 20, OK (4) plus GOCARSHOP (16).
void FrontEnd::SetScriptGlobals(lua_State* L) {
  static const std::pair<const char*, int> kNumbers[] = {
      {"MAX_VERTEXCOLOR_R", 255}, {"MAX_VERTEXCOLOR_G", 255}, {"MAX_VERTEXCOLOR_B", 255},
      {"MAX_VERTEXCOLOR_A", 255}, {"TITLESAFE_X", 48}, {"TITLESAFE_Y", 36}, {"LEFT", 0}, {"CENTER", 1},
      {"RIGHT", 2}, {"FONTF_LEFT", 0}, {"FONTF_CENTER", 1}, {"FONTF_RIGHT", 2}, {"VKMODE_NORMAL", 0},
      {"VKMODE_XBOX_GAMERTAG", 1}, {"VKMODE_GAMESPY_EMAIL", 2}, {"VKMODE_GAMESPY_NICKNAME", 3},
      {"VKMODE_GAMESPY_PASSWORD", 4}, {"VKMODE_CHEATCODES", 5}, {"MESSAGEBOX_NONE", 0}, {"MESSAGEBOX_OK", 4},
      {"MESSAGEBOX_YESNO", 3}, {"MESSAGEBOX_GOGARAGE", 8}, {"MESSAGEBOX_GOCARSHOP", 16},
      {"MESSAGEBOX_OKGARAGE", 12}, {"MESSAGEBOX_OKCARSHOP", 20}, {"POSE_LEFT", 0}, {"POSE_RIGHT", 1},
      {"POSE_CARSHOP", 2}, {"POSE_AWARD", 3}, {"BUTTON_PS2_SQUARE", 0}, {"BUTTON_PS2_CROSS", 1},
      {"BUTTON_PS2_CIRCLE", 2}, {"BUTTON_PS2_TRIANGLE", 3}, {"BUTTON_XBOX_A", 8}, {"BUTTON_XBOX_B", 9},
      {"BUTTON_XBOX_X", 10}, {"BUTTON_XBOX_Y", 11}, {"BUTTON_XBOX_BLACK", 12}, {"BUTTON_XBOX_WHITE", 13},
      {"BUTTON_PC_ENTER", 16}, {"BUTTON_PC_ESC", 17}, {"BUTTON_PC_DELETE", 18}, {"BUTTON_PC_RAGDOLL", 19},
      {"BUTTON_INFO", 3}, {"MENUTRIGGER_MENUMAP_MAPMOVE_START", 0}, {"MENUTRIGGER_MENUMAP_MAPMOVE_END", 1},
      {"MENUTRIGGER_MENUMAP_ZOOM_START", 2}, {"MENUTRIGGER_MENUMAP_ZOOM_END", 3},
      {"MENUTRIGGER_BUTTONBAR_HIDE_START", 6}, {"MENUTRIGGER_BUTTONBAR_HIDE_END", 7},
      {"MENUTRIGGER_BUTTONBAR_SHOW_START", 8}, {"MENUTRIGGER_BUTTONBAR_SHOW_END", 9}};
  for (const auto& [name, value] : kNumbers) SetNumber(L, name, value);
}

// The order matters: window manager, fonts, screen scale, script globals, pages and map all exist
// before HashMainScript runs the main script, since a script may use them at once.
void FrontEnd::Start() {
  lua_State* L = HostState();
  ScriptHost* host = ScriptHost::Instance();
  if (!L || !host) FatalError("The front end starts without a script state");
  // Nothing of a dialog outlives a visit of the menus.
  dialog_ = ConfirmationDialog();
  messageBox_ = MessageBox();
  controllerDisconnectCheck_ = true;
  InputManager* input = InputManager::Instance();
  if (input) input->SetInputMode(0);

  // Paired with the Release in Shutdown. A non-null manager_ is also what tells the destructor
  // that a Shutdown is still due.
  manager_ = WindowManager::Acquire();
  manager_->Init(L);

  // Fonts: the languages whose titles run long take the small font.
  const SettingsStore* settings = SettingsStore::Instance();
  const int language = settings ? settings->language : 0;
  manager_->SetSystemFont(manager_->NewFontResource("SystemFont", FindFont("FontSmall")));
  for (const char* name : {"FontSmall", "FontSmallNumbers", "FontMedium", "FontLarge", "FontRank"})
    AddFontResource(name, name);
  AddFontResource("FontTitle", language == 3 ? "FontSmall" : "Title");
  AddFontResource("FontHuge", "HUDNumbers");

  int width = 0, height = 0;
  BackBufferSize(&width, &height);
  if (Window* root = manager_->RootWindow()) {
    root->SetPosition(0, 0);
    root->SetSize(640, 480);
  }
  // Windows are laid out on a 640 by 480 screen and scaled when drawn: a back buffer of 1920 by
  // 1080 gives scaleX 3 and scaleY 2.25. Without a known size the previous scale stays.
  if (width > 0 && height > 0) {
    GuiDrawState& drawing = GuiDrawing();
    SetGuiScreenSize(float(width), float(height));
    drawing.scaleX = float(width) * kPerVirtualWidth;
    drawing.scaleY = float(height) * kPerVirtualHeight;
  }
  SetScriptGlobals(L);

  // Two pages, so that one can be prepared while the other is still shown. current_ stays null at
  // first, which is why Update and Draw test it before each use.
  for (int i = 0; i < 2; ++i) {
    menus_[i] = std::make_unique<ScriptMenu>();
    menus_[i]->SetEventHandler(&FrontEnd::OnMenuEvent, this);
    menus_[i]->SetTitleFont(FindFont("Title"));
  }
  nextIndex_ = 0;
  next_ = menus_[0].get();
  current_ = nullptr;
  switching_ = false;
  step_ = 0;
  ignoreCarState_ = false;
  heldCount_ = 0;

  if (Renderer* renderer = CurrentRenderer()) {
    renderer->SetRenderOption(2, 1);
    renderer->SetRenderOption(3, 4);
  }
  buttons_.SetLastActiveController(-2);
  if (input) {
    input->Reset();
    input->SetTextEntry(true);
  }
  menuMap_ = std::make_unique<MenuMap>(L);
  flat_.Init();
  flat_.name = "menuempty";
  flat_.flags = kFlatMaterialFlags;
  flat_.shader = CurrentRenderer() ? CurrentRenderer()->GetShader(kFlatShader) : nullptr;
  // From here View, DrawFade and the loading indicator hand out &flat_; while this is false they
  // pass null instead.
  flatMade_ = true;
  menuMap_->SetFlashMaterial(&flat_);

  clock_ = 0;
  HashMainScript();
  // These resets come after the main script has run, so a fade or help bar state set by it does
  // not carry over into the first frame.
  fadeAlpha_ = 0;
  fading_ = false;
  helpBar_ = HelpBar();
  texturesLoading_ = false;
  texturesPending_ = 0;
  textureBucketIndex_ = 0;
}

namespace {
// One hook for the whole program, null for none. It has to be set before Start, because
// HashMainScript calls it once in each start.
void (*g_afterMainScript)(lua_State*) = nullptr;
}  // namespace

void FrontEnd::SetAfterMainScript(void (*run)(lua_State*)) { g_afterMainScript = run; }

// Builds one SHA-1 over the data files and then the scripts as they load. The result depends on
// the order, so moving a file or a script load changes the digest even when no content has
// changed. Relies on Start having checked that the script host exists.
void FrontEnd::HashMainScript() {
  ScriptHost& host = *ScriptHost::Instance();
  Sha1Context digest;
  Sha1Reset(&digest);
  for (const char* path : kHashedFiles) HashFile(&digest, path);
  if (!FileExists(kFrontEndMainScript, 0)) FatalError("Load error: %s is missing", kFrontEndMainScript);
  RunFrontEndMainScript(host, kFrontEndMainScript, ScriptLoadHook{&HashBlock, &digest});
  manager_->EnterMenu();
  uint8_t result[kSha1DigestSize];
  Sha1Result(&digest, result);
  if (GameNetworkService* network = GameNetworkService::Instance()) network->StoreContentDigest(result);
  // After the digest is stored: a script that joins a session sends it.
  if (g_afterMainScript) g_afterMainScript(host.State());
}

void FrontEnd::PreloadResources() {
  if (GameNetworkService* network = GameNetworkService::Instance()) network->StartUpdateThread();
  // The program's table of button pictures, which the race's pages use too.
  if (ButtonIcons* icons = ButtonIcons::Instance(); icons && TextureCache::Instance())
    icons->LoadButtonIcons(kButtonIconBucket);
  if (TextureCache::Instance() && FileExists("data/menu/garage_elements1.qed", 0)) {
    // The null pair ends the list. The two pointers are filled from the atlas and are valid only
    // until ReleaseResources frees it.
    const SpriteRequest sprites[] = {{"purchase_bar", &purchaseBar_}, {"purchase_car_glow", &purchaseCarGlow_},
                                     {nullptr, nullptr}};
    garageAtlas_.Load("data/menu", "garage_elements1", sprites, 1, kGarageAtlasBucket);
  }
  if (manager_) manager_->LoadResources();
  LoadingProgressScreen* progress = LoadingProgressScreen::Current();
  if (progress) progress->NextStage();
  if (TextureCache* cache = TextureCache::Instance()) {
    // Counted before any loading, so that the progress steps add up to one whole stage: with 40
    // textures to load, each advances it by 1/40.
    int count = 0;
    for (int bucket : kPreloadBuckets)
      for (DeviceTexture* texture : cache->Bucket(bucket)) count += !(texture->state & kTexStateAttempted);
    for (int bucket : kPreloadBuckets)
      for (DeviceTexture* texture : cache->Bucket(bucket)) {
        // Skips the same textures the count left out. LoadNext takes a bucket, not this texture,
        // so the loop only sets how many loads are made.
        if (texture->state & kTexStateAttempted) continue;
        cache->LoadNext(bucket);
        if (progress && count > 0) progress->Advance(1.0f / float(count));
      }
  }
  // The menus start fully black with no fade running, and stay so until FadeFromBlack is called.
  fadeAlpha_ = 1;
  backgrounds_->AllocateBuffers();
  // With a property database the credits are loaded whether or not the file check would pass;
  // without one, only when the file exists.
  if (gameData_ || FileExists(CreditsRoll::kCreditsFile, 0)) credits_.Load();
  ResetAllowedControllers();
  if (gameSound) {
    gameSound->LoadSampleBanks();
    // Until the sound system's next update restores them.
    gameSound->MuteEffects(true);
  }
  if (progress) progress->NextStage();
}

// --- frames -------------------------------------------------------------------

bool FrontEnd::Update(int32_t ms) {
  buttons_.BeginFrame();
  if (WindowManagerRuns(manager_)) {
    const float dt = float(ms) * 0.001f;
    // One texture a frame, so the menus keep moving while a group loads.
    if (texturesLoading_) LoadNextTexture(false);
    clock_ += dt;
    if (textEffects_) textEffects_->Advance(dt);
    if (switching_) StepMenuSwitch();
    // A negative time is raised to 0 first, because the unsigned conversion would turn -1 into
    // 4294967295 milliseconds.
    UpdateFrontEndScripts(uint32_t(std::max(ms, int32_t(0))));
    const GameCareer* career = GameCareer::Instance();
    if (career && career->SavePromptStatus() != 0) {
      // A save asks the player (the disk is full): Enter and Escape are
      // its answers, not the page's.
      heldCount_ = 0;
    } else if (!DialogOpen()) {
      MapKeyboardToMenu();
      MapControllersToMenu();
    } else {
      KeepPressesForDialog();
    }
    // The mouse: hover and clicks on the windows (none behind a modal box).
    int width = 0, height = 0;
    BackBufferSize(&width, &height);
    RouteMenuPointer(*manager_, PointerState::Program(), width, height, !DialogOpen());
    // Read after the keyboard and controllers have been handled above, so an open box sees this
    // frame's presses.
    if (dialog_.IsOpen()) dialog_.ReadInput(buttons_);
    if (messageBox_.IsOpen()) messageBox_.ReadInput(buttons_);
    manager_->Update();
    if (GameNetworkService* network = GameNetworkService::Instance()) network->Tick();
    if (GameCareer* career = GameCareer::Instance()) career->UpdateDataRequest();
    if (current_) current_->Update(clock_, dt);
    // A second update, because the network tick, the career's data request and the page's update
    // have run since the first; what they leave for the windows is taken up before this frame is
    // drawn.
    manager_->Update();
    backgrounds_->Update(ms);
    UpdateMenuCar(ms);
  }
  // The attract video runs here, and ends when it reports its end.
  backgrounds_->UpdateAttract();
  if (gameSound) gameSound->Update();
  // Asked again rather than remembered, since this frame may have closed the menu or requested the
  // quit. False tells the caller that the menus are over.
  return WindowManagerRuns(manager_);
}

namespace {

void Begin2D(Renderer* renderer) {
  renderer->SetRenderOption(2, 0);
  renderer->SetRenderOption(3, 8);
  renderer->SetRenderOption(8, 0);
  renderer->Begin2D();
  renderer->SetShaderState(0);
}

}  // namespace

// Paints from back to front, so the order of the calls is what decides which thing covers which.
// Background, glows and window layer 0 lie behind the 3D scene; everything after the second
// Begin2D lies over it.
void FrontEnd::Draw(int32_t ms) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  // The attract video covers the whole screen; nothing else is drawn.
  if (backgrounds_->AttractActive()) return backgrounds_->DrawAttract();
  const bool runs = manager_ && manager_->MenuActive();
  Window* root = manager_ ? manager_->RootWindow() : nullptr;
  // Draws nothing while the menu is inactive, but the background, the scene and the fade are still
  // drawn.
  auto layer = [&](int n) {
    if (runs && root) root->Draw(n);
  };
  Begin2D(renderer);
  backgrounds_->Draw(backgrounds_->Alpha());
  if (current_) current_->DrawGlows();
  layer(0);
  // The queued 2D quads have to go out before the scene, or they would end up over the car instead
  // of behind it.
  renderer->Flush2D(3);
  renderer->End2D();
  DrawMenuScene();
  renderer->Flush2D(3);
  Begin2D(renderer);
  // Drawn straight after the scene and before the window layers, so it hides the car but not the
  // menu.
  if (scene_.State() == MenuScene::kCovering || scene_.State() == MenuScene::kRevealing)
    backgrounds_->DrawCover(scene_.CoverAlpha());
  const bool map = menuMap_ && menuMap_->Enabled();
  // The map's move is advanced before layer 1 and the map are drawn, so both show the same
  // position.
  if (map) menuMap_->UpdateMove();
  layer(1);
  if (map) menuMap_->Draw(ms);
  if (current_) current_->DrawItems();
  for (int n : {2, 3, 4}) layer(n);
  if (current_) current_->DrawTitle();
  helpBar_.Draw(ms, FindFont("FontMedium"));
  for (int n : {5, 6}) layer(n);
  const FrontEndView view = View();
  if (dialog_.IsOpen()) dialog_.Draw(ms, view);
  if (messageBox_.IsOpen()) messageBox_.Draw(ms, view);
  // The fade comes after the boxes and covers them too. The loading indicator follows it, so it
  // stays visible on a black screen.
  DrawFade(ms);
  if (texturesLoading_) DrawLoadingIndicator(ms);
  renderer->End2D();
}

// Put together afresh for each use, so a changed language or the tear-down of the flat material
// shows at once.
FrontEndView FrontEnd::View() const {
  const SettingsStore* settings = SettingsStore::Instance();
  FrontEndView view;
  view.flat = flatMade_ ? &flat_ : nullptr;
  view.purchaseBar = purchaseBar_;
  view.boxFont = FindFont(ModalBoxFontName(settings ? settings->language : 0));
  view.helpFont = FindFont("FontMedium");
  return view;
}

// --- messages ---------------------------------------------------------------------

void FrontEnd::OnMessage(const Message& message, void* user) { static_cast<FrontEnd*>(user)->HandleMessage(message); }

// Leaving takes several messages. kLeaveFrontEnd sets leaving_ and starts the fade, DrawFade posts
// EVENT_MENU_TRIGGER with argument 5 when the fade ends, and that trigger finishes the loads and
// posts kFrontEndLeft. The fade only advances in Draw, so without drawn frames the leaving never
// completes.
void FrontEnd::HandleMessage(const Message& message) {
  switch (message.id) {
    case EVENT_MENU_ENTERMENU:
      if (const char* name = message.data.AsText()) EnterMenu(name);
      break;
    case EVENT_MENU_TRIGGER:
      // Every finished fade posts argument 5, a fade from black included; leaving_ picks out the
      // one that ends the visit.
      if (message.argument != 5 || !leaving_) break;
      // Must come before kFrontEndLeft, whose receivers may begin to release what the loads are
      // still writing to.
      FinishOutstandingLoads();
      PostMessage(msg::kFrontEndLeft);
      leaving_ = false;
      break;
    case msg::kLeaveFrontEnd:
      leaving_ = true;
      if (current_) current_->HideButtons(false);
      backgrounds_->CancelRead();
      PostMessage(msg::kMusicFadeOut, 300);
      FadeToBlack();
      break;
    default:
      break;
  }
}

void FrontEnd::FinishOutstandingLoads() {
  // Loads still under way are waited for, never abandoned: the menu car's,
  // the background's, then the archives' reads.
  scene_.FinishLoad();
  backgrounds_->FinishRead();
  PumpArchiveReads();
}

// --- the fade --------------------------------------------------------------------------

void FrontEnd::FadeToBlack() {
  // The timer starts in proportion to the darkness already there. From alpha 0 it starts at 0 and
  // the whole time is run; from full black it starts at kFadeSeconds, and DrawFade still posts the
  // end message that HandleMessage waits for.
  fadeStart_ = fadeAlpha_;
  fadeTarget_ = 1;
  fadeTimer_ = fadeAlpha_ * kFadeSeconds;
  fading_ = true;
  PostMessage(EVENT_MENU_TRIGGER, 4);
}

void FrontEnd::FadeFromBlack() {
  // The mirror of FadeToBlack: from alpha 1 the timer starts at 0, and from a clear screen it
  // starts at kFadeSeconds.
  fadeStart_ = fadeAlpha_;
  fadeTarget_ = 0;
  fadeTimer_ = (1 - fadeAlpha_) * kFadeSeconds;
  fading_ = true;
  PostMessage(EVENT_MENU_TRIGGER, 4);
}

void FrontEnd::DrawFade(int32_t ms) {
  if (fading_) {
    fadeTimer_ += float(ms) * 0.001f;
    const float t = fadeTimer_ * kFadeRate;
    if (t > 1) {
      // Takes the target itself instead of an interpolated value, so a fade from black ends at
      // exactly 0 and the test below can skip the quad.
      fadeAlpha_ = fadeTarget_;
      fading_ = false;
      PostMessage(EVENT_MENU_TRIGGER, 5);
    } else {
      fadeAlpha_ = fadeStart_ + t * (fadeTarget_ - fadeStart_);
    }
  }
  if (fadeAlpha_ == 0) return;
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  const GuiDrawState& screen = GuiDrawing();
  const float texture[4] = {0, 0, 1, 1};
  // Black with only the alpha varying: 0.5 gives 127.5, rounded to 128, and the colour 0x80000000.
  const int alpha = int(std::clamp(std::lround(fadeAlpha_ * 255.0f), 0L, 255L));
  renderer->Begin2D();
  DrawQuad({0, 0, 640 * screen.scaleX, 480 * screen.scaleY}, texture, flatMade_ ? &flat_ : nullptr,
           uint32_t(alpha) << 24);
  renderer->End2D();
}

// --- texture groups --------------------------------------------------------------------

int FrontEnd::TexturesToLoad() const {
  // Counts textures whose load has not been attempted. One that was tried counts as done whatever
  // came of it, so it cannot hold the loading up.
  const TextureCache* cache = TextureCache::Instance();
  if (!cache) return 0;
  int count = 0;
  for (int bucket : kTextureGroupBuckets)
    for (DeviceTexture* texture : const_cast<TextureCache*>(cache)->Bucket(bucket))
      count += !(texture->state & kTexStateAttempted);
  return count;
}

void FrontEnd::StartTextureGroupLoading() {
  // With nothing to load the flag is left alone and no indicator appears.
  texturesPending_ = TexturesToLoad();
  if (texturesPending_ <= 0) return;
  textureBucketIndex_ = 0;
  indicatorClock_ = 0;
  texturesLoading_ = true;
}

// With `flush` the whole group is loaded in this call; otherwise one texture is.
// textureBucketIndex_ keeps the place between calls: with 2, 0 and 1 textures left in the three
// buckets, two calls load from the first, the third skips to the last, and the fourth finds
// nothing and ends the loading.
void FrontEnd::LoadNextTexture(bool flush) {
  TextureCache* cache = TextureCache::Instance();
  if (!cache) {
    texturesLoading_ = false;
    return;
  }
  auto remaining = [cache](int bucket) {
    int count = 0;
    for (DeviceTexture* texture : cache->Bucket(bucket)) count += !(texture->state & kTexStateAttempted);
    return count;
  };
  if (flush) {
    // Only once the window manager has asked for a texture at all.
    if (!manager_ || !manager_->TextureRequested()) return;
    // remaining() is taken once for each bucket, so the number of loads is fixed beforehand and
    // the loop ends even if a load fails.
    for (int bucket : kTextureGroupBuckets)
      for (int n = remaining(bucket); n > 0; --n) cache->LoadNext(bucket);
    texturesPending_ = 0;
    texturesLoading_ = false;
    return;
  }
  while (textureBucketIndex_ < 3 && remaining(kTextureGroupBuckets[textureBucketIndex_]) == 0) ++textureBucketIndex_;
  // The end is found from the buckets themselves, not from texturesPending_, and only on the call
  // after the last load. The limit 3 has to match the length of kTextureGroupBuckets.
  if (textureBucketIndex_ >= 3) {
    texturesLoading_ = false;
    return;
  }
  cache->LoadNext(kTextureGroupBuckets[textureBucketIndex_]);
  --texturesPending_;
}

void FrontEnd::DrawLoadingIndicator(int32_t ms) {
  indicatorClock_ += float(ms) * 0.001f;
  // The pulse runs from 0.4 to 1.2 of full opacity; the part above full
  // shows as full.
  const float opacity = std::cos(indicatorClock_ - kQuarterTurn) * 0.4f + 0.8f;
  // The clamp flattens the top of the pulse: 1.2 would be 306 and becomes 255, while the low point
  // 0.4 gives 102. The clock starts at 0, where the cosine is about 0 and the opacity 0.8.
  const uint32_t alpha = uint32_t(std::clamp(std::lround(opacity * 255.0f), 0L, 255L));
  const GuiDrawState& screen = GuiDrawing();
  const float texture[4] = {0, 0, 1, 1};
  DrawQuad({kIndicatorX * screen.scaleX, kIndicatorY * screen.scaleY, kIndicatorSize * screen.scaleX,
            kIndicatorSize * screen.scaleY},
           texture, flatMade_ ? &flat_ : nullptr, alpha << 24 | 0xFFFFFFu);
}

// --- dialogs and the help bar -------------------------------------------------------------

void FrontEnd::OpenConfirmationDialog(const std::u16string& text, int firstChoice) {
  dialog_.Open(text, firstChoice);
}

void FrontEnd::CloseConfirmationDialog(int result) { dialog_.Close(result); }

void FrontEnd::OpenMessageBox(const std::u16string& text, int buttons) {
  messageBox_.Open(text, buttons, View().boxFont);
}

void FrontEnd::CloseMessageBox(bool post, int result) { messageBox_.Close(post, result); }

void FrontEnd::SetHelpEntries(const HelpEntry (&entries)[3], bool deferred) {
  helpBar_.SetHelpEntries(entries, deferred, FindFont("FontMedium"));
}

void FrontEnd::SwitchHelpBar(bool animate) { helpBar_.SwitchHelpBar(animate); }

void FrontEnd::StartAttract() {
  if (backgrounds_->AttractActive()) return;
  backgrounds_->StartAttract();
  // Tested again because the start may not have taken; only a video that really runs is counted.
  if (!backgrounds_->AttractActive()) return;
  // The increment yields the old count, so the time is stored for the first start only. It is in
  // seconds of clock_, which Start sets back to 0.
  if (g_attracts.started++ == 0) g_attracts.firstStartSeconds = clock_;
}

// Also called when the video has ended by itself; that case is not counted as cut short.
void FrontEnd::EndAttract() {
  // Asked while the video still plays: the player cut it short.
  if (backgrounds_->AttractActive()) ++g_attracts.cutShort;
  backgrounds_->EndAttract();
}

const AttractLog& FrontEnd::Attracts() { return g_attracts; }

// Does not return until the roll has ended. The backgrounds are only lent to it.
void FrontEnd::PlayCredits() { credits_.Play(backgrounds_.get()); }

// Controllers are numbered from 1, so controller 1 uses entry 0. Numbers out of range are ignored
// here and count as not allowed in ControllerAllowed.
void FrontEnd::SetControllerAllowed(int controller, bool allowed) {
  if (controller >= 1 && controller <= kControllers) allowedControllers_[controller - 1] = allowed;
}

void FrontEnd::ResetAllowedControllers() { std::fill(std::begin(allowedControllers_), std::end(allowedControllers_), true); }

bool FrontEnd::ControllerAllowed(int controller) const {
  return controller >= 1 && controller <= kControllers && allowedControllers_[controller - 1];
}

// --- tear-down ------------------------------------------------------------------------------

void FrontEnd::Shutdown() {
  backgrounds_->FreeBuffers();
  flat_.Init();
  flatMade_ = false;
  if (InputManager* input = InputManager::Instance()) input->SetTextEntry(false);
  MenuContexts::Clear(0);
  // Cleared before the pages are destroyed, because both point into menus_ without owning
  // anything.
  current_ = next_ = nullptr;
  switching_ = false;
  step_ = 0;
  for (auto& menu : menus_) menu.reset();
  if (manager_) {
    // Set to null before the release, so the destructor's test cannot lead to a second Release.
    manager_ = nullptr;
    WindowManager::Release();
  }
  menuMap_.reset();
}

// Undoes RegisterGui. Update tests textEffects_ for null.
void FrontEnd::UnregisterGui() {
  scene_.Destroy();
  animations_.reset();
  textEffects_.reset();
  if (MessageQueue* queue = MessageQueue::Instance()) queue->RemoveListener(&FrontEnd::OnMessage);
  registered_ = false;
}

// Reads are cancelled and the archives' queue emptied first, so that no read is still under way
// when its textures go.
void FrontEnd::ReleaseResources() {
  backgrounds_->CancelRead();
  PumpArchiveReads();
  if (gameSound) gameSound->FreeSampleBanks();
  // The atlas was loaded into bucket 1, so it is freed before that bucket is released below. The
  // two sprite pointers came from it and are cleared with it, which keeps View from handing out a
  // stale one.
  garageAtlas_.Free();
  purchaseBar_ = purchaseCarGlow_ = nullptr;
  if (TextureCache* cache = TextureCache::Instance())
    for (int bucket : {14, 15, 0, 2, 1}) cache->ReleaseBucket(bucket);
}

}  // namespace vv
