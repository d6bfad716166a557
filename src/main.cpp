// velvane2: the game. main brings the services up in a fixed order, hands
// over to the application object and the game's main loop, and takes
// everything down again in a fixed order. Several services read what
// earlier steps produced (the archives before the database, the script host
// before the settings table, the command line before the options), so the
// order is binding.
//
//   velvane2 [setup | -setup] [-host ...] [-join ...] [...]
//
// A start-up failure ends the process with a non-zero exit code.
//
// For tests, environment variables:
//   VELVANE_TRACE=FILE       append each start-up and shutdown step to FILE, and
//                            the script heap's peak use at shutdown; also the
//                            network's machine id and its ticks over 50 ms, and
//                            "first frame presented" once the first frame is
//   VELVANE_TRACE_STAMPS=1   end each trace line in a tab and "@" with the
//                            steady clock's microseconds when it was written
//   VELVANE_NOTICE_MS=N      show the legal notice N ms instead of 5000
//   VELVANE_NO_INTRO=1       play no intro video at start-up
//   VELVANE_SCREENSHOT=FILE  save the legal notice as a BMP once presented, or
//                            with VELVANE_TRACK the first frame of the race's countdown
//   VELVANE_SCREENSHOT_EVERY=N  with both: also every Nth race frame after it,
//                            as FILE with "-<race time in ms>" before the extension
//   VELVANE_TRACK=N          race level N from the menus as soon as the game starts
//   VELVANE_CAR=N            the player drives car row N (0, the coupe, by default)
//   VELVANE_CAREER=1         race the career from the menus: the cup under way or
//                            the first open one
//   VELVANE_FRAMES=N         leave the main loop after N frames
//   VELVANE_ESCAPE_AT_FRAME=N  press Escape after frame N
//   VELVANE_KEYS=ms:key,...  press keys at those milliseconds of game time
//                            (names such as enter, escape, up, down, or codes;
//                            pad1 to pad4 press a fake pad's start button);
//                            fN:key presses it at frame N instead, sMS:key
//                            MS after the first race began to wait for its start,
//                            NAME+MS:key MS after a script first called
//                            KeyMark("NAME") (a test's moment: the lobby full)
//   VELVANE_FAKE_PADS=N      the game finds N (1 to 4) game pads that exist only
//                            in memory instead of the machine's
//   VELVANE_MENU_SCREENSHOT=FILE  save the frame after the menus' first fade-in
//   VELVANE_SCREENSHOT_AT=MS:FILE,...  save the first frame at or after each MS
//                            of game time (sMS: after the first race's start wait,
//                            NAME+MS: after the mark NAME)
//   VELVANE_LOADING_SCREENSHOT=FILE  save a race's loading screen as its first
//                            stage ends (the bar at 0.1 + 0.9 x 0.25 of its width)
//   VELVANE_AUTOSTART=1      press Enter whenever a race waits for its start
//   VELVANE_HOLD_THROTTLE=1  hold the throttle key (Up) down while a race runs
//   VELVANE_COMPUTER_DRIVES=1  a computer driver drives each local player's car
//   VELVANE_RACE_OVER_AT_FRAME=N  end the race at its frame N as the rules end it
//   VELVANE_RACE_OVER_FINISHED=1  with it: every race ends at its own frame N
//                            and counts as finished, each car placed where it stands
//   VELVANE_SLOW_RACE_FRAME_MS=N  each race's first frame takes N ms longer (a loaded machine's)
//   VELVANE_REPLAY=NAME      with VELVANE_TRACK: play the kept replay
//                            Replays/NAME.rep (the post-race REPLAY keeps the
//                            race as "last") on the race once it waits for its
//                            start, and end the game at the replay's end
//   VELVANE_LEAVE_RESULTS=1  press Enter every half second once a race is over,
//                            on the finished race's menu its last item (quit)
//   VELVANE_TIME_SCALE=S     run the game at S times real time (0.01 to 1)
//   VELVANE_STEP_FRAMES=N    hold each race still: F10 runs N frames, F11 lets
//                            it run or holds it again
//   VELVANE_EMPTY_WINDOW=1   open a 1024 x 768 window with its GL context, show it
//                            once and end: the start-up benchmark's yardstick
//   VELVANE_NET_COMMAND_LINE_ADDRESSES=1  this machine's address block holds only
//                            -public_addr and -private_addr (tests route every
//                            datagram through a relay of their own)
//   VELVANE_LAN_LOOPBACK_ONLY=1  the sockets are bound to the loopback and LAN
//                            searches and answers go only to 127.255.255.255
//                            (every test-started game has it)
//   VELVANE_SCRIPT=FILE      run the script FILE after the menus' main script in
//                            each front end (outside the content digest); its
//                            TraceStep(text, ...) writes a line to the trace
//                            file (further arguments follow the text, user ids
//                            in signed decimal).
//                            Process tests drive the game through it: search
//                            the LAN, send a chat line from a joiner

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ctime>
#include <string>
#include <thread>

#include "ai/AiDrivers.h"
#include "ai/driver/ComputerAtTheWheel.h"
#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackSectors.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/InputManager.h"
#include "platform/FakeGamePads.h"
#include "app/InputScript.h"
#include "app/PhraseTable.h"
#include "app/SettingsStore.h"
#include "audio/ArenaCrowd.h"
#include "audio/CarSoundSets.h"
#include "audio/CollisionEffectSounds.h"
#include "audio/CollisionSoundPlayer.h"
#include "audio/MusicPlayer.h"
#include "audio/SoftwareEcho.h"
#include "audio/SoundSystem.h"
#include "camera/CameraManager.h"
#include "camera/RaceViewService.h"
#include "car/Car.h"
#include "car/CarDatabase.h"
#include "car/CarParameters.h"
#include "career/Career.h"
#include "career/CareerGarage.h"
#include "career/HighScoreManager.h"
#include "career/PcSaveDevice.h"
#include "career/PlayerProfile.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/MathFunctions.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "core/SmallBlockHeap.h"
#include "core/Utf8.h"
#include "core/Timer.h"
#include "game/flow/GameFlow.h"
#include "game/GameProfile.h"
#include "game/GameRagdollGravity.h"
#include "game/LevelScriptTable.h"
#include "game/race/GameFlowRaceState.h"
#include "gui/GameVideoHost.h"
#include "gui/VideoPlayer.h"
#include "gui/GuiButtonText.h"
#include "gui/FrontEnd.h"
#include "gui/GuiFrontEnd.h"
#include "gui/GuiLoadingScreen.h"
#include "hud/Minimap.h"
#include "hud/InGameFlow.h"
#include "net/NetworkClockSync.h"
#include "net/CurrentGameNetworkSession.h"
#include "net/NetContext.h"
#include "net/Network.h"
#include "net/NetworkService.h"
#include "net/peer/PeerGroupSender.h"
#include "net/peer/Session.h"
#include "game/replication/ReplicatedIds.h"
#include "online/OnlineServiceManager.h"
#include "net/NetworkScript.h"
#include "online/OnlineSession.h"
#include "online/OnlineSessionList.h"
#include "online/PresenceServices.h"
#include "online/PlayersList.h"
#include "online/voice/ProgramVoice.h"
#include "online/OnlineNetworkScript.h"
#include "online/OnlinePresence.h"
#include "platform/GlWindow.h"
#include "platform/LargePageHeap.h"
#include "platform/MessageBox.h"
#include "platform/OfflineMixRecorder.h"
#include "platform/OpenAlAudio.h"
#include "platform/DeviceLibraries.h"
#include "platform/VideoDecoder.h"
#include "render/FirstPresent.h"
#include "render/FontRegistry.h"
#include "render/RenderDevice.h"
#include "render/TextureCache.h"
#include "render/TiledImage.h"
#include "game/race/Player.h"
#include "replay/RaceEventLog.h"
#include "replay/RaceRecordings.h"
#include "replay/ReplayCarRecorders.h"
#include "replay/ObjectRecorder.h"
#include "script/ScriptHeap.h"
#include "script/ScriptHost.h"
#include "ui/ButtonIcons.h"
#include "ui/MenuSound.h"
#include "world/CarParticleEmitter.h"
#include "world/WorldObjectEffects.h"
#include "world/ParticleSystem.h"

namespace {

constexpr int kStartFailedExitCode = 1;
constexpr int32_t kLegalNoticeMs = 5000;

// Times in trace lines are on the steady clock, which every process of the
// machine shares, so a test compares moments of two games.
long long SteadyMicroseconds(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

// Each step's name goes to the trace file when one is asked for. With
// VELVANE_TRACE_STAMPS=1 each line ends in a tab, "@" and the moment it
// was written: a test that times the game's steps reads the game's own
// moments, not when a busy machine let it read the file.
void Trace(const char* step) {
  static FILE* file = [] {
    const char* path = std::getenv("VELVANE_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  static const bool stamped = [] {
    const char* stamps = std::getenv("VELVANE_TRACE_STAMPS");
    return stamps && std::strcmp(stamps, "1") == 0;
  }();
  if (!file) return;
  if (stamped)
    std::fprintf(file, "%s\t@%lld\n", step, SteadyMicroseconds(std::chrono::steady_clock::now()));
  else
    std::fprintf(file, "%s\n", step);
  std::fflush(file);
}

// The offline mix's file, while VELVANE_AUDIO_OFFLINE names one.
vv::platform::OfflineMixRecorder& OfflineMix() {
  static vv::platform::OfflineMixRecorder recorder;
  return recorder;
}

// A script's trace line: its text, then each further argument, a user id
// (as scripts hold them) in signed decimal and anything else as Lua
// prints it, so that tests can read who is in a session.
std::string TraceText(lua_State* L, const char* text) {
  std::string line = text;
  for (int i = 2; i <= lua_gettop(L); ++i) {
    bool userId = false;
    if (lua_type(L, i) == LUA_TUSERDATA && lua_objlen(L, i) >= 8 && lua_getmetatable(L, i)) {
      lua_getglobal(L, vv::kUserIdMetatable);
      userId = lua_rawequal(L, -1, -2);
      lua_pop(L, 2);
    }
    if (userId) {
      line += std::to_string(int64_t(vv::net::Session::UserIdOf(static_cast<const uint8_t*>(lua_touserdata(L, i)))));
    } else if (const char* part = lua_tostring(L, i)) {
      line += part;
    }
  }
  return line;
}

long EnvironmentNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

void RunTestScript(lua_State* L) {
  const char* path = std::getenv("VELVANE_SCRIPT");
  if (!path || !*path) return;
  if (luaL_dofile(L, path) != 0) {
    std::fprintf(stderr, "Velvane 2: VELVANE_SCRIPT %s: %s\n", path, lua_tostring(L, -1));
    Trace("test script failed");
    lua_pop(L, 1);
  }
}

bool CreateManagers() {
  lua_State* L = vv::ScriptHost::Instance()->State();
  vv::LevelTable::Acquire();
  vv::GameCareer::Acquire();
  vv::GameFrontEnd::Acquire();
  vv::GameReplay::Acquire();
  vv::GameObjectRecorder::Acquire();
  vv::GameRaceView::Acquire();
  vv::GameRaceEventLog::Acquire();
  vv::GameAiDrivers::Acquire();
  vv::GameClockSync::Acquire();
  // The race set-up asks the network for an online race's session and its
  // remote participants: without it every race would be this machine's.
  vv::GameNetworkSession::Acquire();
  vv::GameEffectSounds::Acquire();
  vv::GameCarSounds::Acquire();
  vv::GameFlow::Acquire()->LoadSettingsFiles();
  // A game without a player at the wheel (a process test's race between
  // machines): each local player's car is driven by a computer driver, yet
  // stays the local player's, with its view and the states it sends.
  if (std::getenv("VELVANE_COMPUTER_DRIVES"))
    vv::GameFlow::Instance()->SetLocalPlayerMaker(
        [](int32_t playerNumber) -> std::unique_ptr<vv::Player> { return std::make_unique<vv::ComputerAtTheWheel>(playerNumber); });
  Trace("game object");
  vv::CarParameters::RegisterTables(*vv::CarDatabase::Acquire(), *vv::Garage::Acquire());
  Trace("car database");
  // What the car step calls in the game, the replays, the cameras and the
  // network.
  vv::GameRaceState::Acquire();
  vv::CarRecorders::Acquire();
  vv::CarCameras::Acquire();
  vv::PeerSender::Acquire();
  if (const char* pads = std::getenv("VELVANE_FAKE_PADS"); pads && *pads) {
    const int count = int(std::strtol(pads, nullptr, 10));
    vv::InputManager::Acquire()->SetGameDeviceOpener([count](int limit) { return vv::platform::OpenFakePads(count, limit); });
  }
  vv::InputManager::Acquire()->Init();
  Trace("input manager");
  vv::routeSectorSearch = vv::AiTrackData::Acquire();
  vv::trackSectors = new vv::AiTrackSectors(*vv::AiTrackData::Instance());
  vv::trackMinimapFactory = &vv::Minimap::Make;
  Trace("AI track data");
  // Voice chat's manager is the device on the sound system's library, made
  // by the network with its pools (its buffers live in the voice heap) and
  // gone before them.
  vv::SoundSystem* sound = vv::SoundSystem::Instance();
  vv::InstallProgramVoice(
      sound ? &sound->Library() : nullptr,
      [](int channel) {
        if (vv::SoundSystem* s = vv::SoundSystem::Instance()) s->SetVoiceChannel(channel);
      },
      [] {
        char line[96];
        std::snprintf(line, sizeof line, "voice capture from steady us %lld",
                      SteadyMicroseconds(std::chrono::steady_clock::now()));
        Trace(line);
      });
  vv::Network::Acquire();
  vv::GameNetworkService::Acquire();
  // Every script state gets the networking and online classes (the race
  // teardown makes a new one), the online layer's after the network's own.
  vv::InstallOnlineScriptClasses();
  vv::ScriptHost::Instance()->AddRegistration([](lua_State* state, void*) { vv::RegisterNetworkScriptClasses(state); },
                                              nullptr);
  Trace("network manager");
  // Process tests flood a game in the names of its session's machines and
  // watch its network ticks: the trace names this machine's id whenever it
  // changes and every tick over 50 ms with its length on the wall clock and
  // in the ticking thread's processor time; and every wait of over a second
  // between two ticks (a connection runs out after five seconds without
  // one).
  if (std::getenv("VELVANE_TRACE"))
    vv::Network::SetTickObserver([](const vv::NetContext& context, int64_t wallUs, int64_t cpuUs) {
      static uint32_t tracedId = 0;
      static std::chrono::steady_clock::time_point lastEnd{};
      char line[96];
      const auto now = std::chrono::steady_clock::now();
      if (lastEnd != std::chrono::steady_clock::time_point{}) {
        const long long gapMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastEnd).count() - wallUs / 1000;
        if (gapMs > 1000) {
          std::snprintf(line, sizeof line, "network: no tick for %lld ms", gapMs);
          Trace(line);
        }
      }
      lastEnd = now;
      if (const uint32_t id = context.sockets.MachineId(); id != tracedId) {
        tracedId = id;
        std::snprintf(line, sizeof line, "network: machine id %u", unsigned(id));
        Trace(line);
      }
      if (wallUs > 50000) {
        std::snprintf(line, sizeof line, "network: slow tick %lld ms, processor %lld ms",
                      static_cast<long long>(wallUs / 1000), static_cast<long long>(cpuUs / 1000));
        Trace(line);
      }
    });
  vv::OnlineServiceManager::Acquire();
  // Network:CreateOnlineSession() makes its session on the program's online
  // services, with the presence status refreshed and the race results
  // reported through the program's presence connection.
  vv::ScriptMakers().onlineSession = [](vv::NetContext& context) -> vv::NetSessionPart* {
    vv::OnlineServiceManager* services = vv::OnlineServiceManager::Instance();
    if (!services) return nullptr;
    // The players list keeps the kicked flags of the online session.
    vv::OnlineSessionParts parts = vv::ProgramOnlineSessionParts();
    parts.playersList = &services->Players();
    return vv::CreateOnlineSession(context, *services, nullptr, parts).release();
  };
  // Network:StartSearchOnlineSessions() makes the online list.
  vv::InstallOnlineSessionListMaker();
  // Network:CreateOnlinePresence() holds the program's presence connection.
  vv::InstallNetworkPresenceHooks();
  // The online tables were registered with the network's classes when the
  // manager did not exist yet: its players list is bound now.
  vv::OnlineServiceManager::RegisterOnlineScript(L);
  Trace("online services");
  // Scripts add steps of their own to the trace (the multiplayer lobby's
  // session, players, chat lines and races, which process tests follow).
  vv::ScriptHost::Instance()->AddRegistration(
      [](lua_State* state, void*) {
        lua_register(state, "TraceStep", [](lua_State* L) -> int {
          if (const char* text = lua_tostring(L, 1)) Trace(TraceText(L, text).c_str());
          return 0;
        });
      },
      nullptr);
  vv::FontRegistry::Acquire();
  vv::AddAllFonts(L, vv::kFontsFile);
  vv::ScriptHost::Instance()->AddRegistration(
      [](lua_State* state, void*) { vv::RegisterFontFunctions(state, vv::kFontsFile); }, nullptr);
  // Texts that name buttons show their pictures, in the menus and in the
  // race's overlays; the front end loads them as it loads the menus.
  static vv::ButtonIcons buttonIcons;
  vv::ButtonIcons::SetInstance(&buttonIcons);
  static vv::GuiButtonText buttonText;
  vv::gameButtonText = &buttonText;
  Trace("fonts");
  vv::SetFpuSinglePrecision();
  return true;
}

void ShutdownManagers() {
  vv::GameNetworkService::Release();
  vv::Network::Release();
  Trace("shutdown: network manager");
  vv::OnlineServiceManager::Release();
  Trace("shutdown: online services");
  vv::InputManager::Instance()->Shutdown();
  vv::InputManager::Release();
  Trace("shutdown: input manager");
  vv::routeSectorSearch = nullptr;
  delete vv::trackSectors;
  vv::trackSectors = nullptr;
  vv::AiTrackData::Release();
  Trace("shutdown: AI track data");
  vv::FontRegistry::Release();
  Trace("shutdown: fonts");
  vv::gameButtonText = nullptr;
  if (vv::ButtonIcons* icons = vv::ButtonIcons::Instance()) icons->Clear();
  if (vv::TextureCache* cache = vv::TextureCache::Instance()) cache->ReleaseBucket(vv::kButtonIconBucket);
  vv::Application::Instance()->Shutdown();
  Trace("shutdown: application (renderer, adapters, texture cache, audio)");
  vv::SaveDevice::Release();
  vv::PhraseTable::Release();
  Trace("shutdown: save device and phrases");
  vv::ShutdownFileSystem();
  Trace("shutdown: file system");
  vv::RestoreFpuControlWord();
  vv::GameFlow::Release();
  vv::GameCarSounds::Release();
  vv::GameEffectSounds::Release();
  vv::GameClockSync::Release();
  vv::GameNetworkSession::Release();
  vv::GameReplay::Release();
  vv::GameObjectRecorder::Release();
  vv::GameAiDrivers::Release();
  vv::GameRaceEventLog::Release();
  vv::GameRaceView::Release();
  vv::GameFrontEnd::Release();
  vv::GameCareer::Release();
  vv::LevelTable::Release();
  Trace("shutdown: game object");
  vv::PeerSender::Release();
  vv::CarCameras::Release();
  vv::CarRecorders::Release();
  vv::GameRaceState::Release();
  vv::CarDatabase::Release();
  vv::Garage::Release();
  Trace("shutdown: car database");
  for (int i = 0; i < vv::MusicPlayer::kPlaylistCount; ++i) vv::MusicPlayer::Instance()->FreePlaylists(i);
  Trace("shutdown: playlists");
}

void PlayIntroVideos(int productVersion) {
  char intro[64];
  std::snprintf(intro, sizeof intro, "data/video/intro%c%c%c.avi", productVersion == 2 ? 'g' : 'i', 'n', 'l');
  const char* skip = std::getenv("VELVANE_NO_INTRO");
  if (!skip || std::strcmp(skip, "1") != 0)
    for (const char* path : {"data/video/nvidia.avi", "data/video/ostrel.avi", "data/video/quarnel.avi",
                             static_cast<const char*>(intro)}) {
      std::unique_ptr<vv::VideoPlayer> player;
      if (vv::VideoPlayer::Open(player, path, 0)) player->PlayBlocking();
      vv::VideoPlayer::Close(player);
    }
  Trace("intro videos");
}

void ShowLegalNoticeAndRun(vv::Application& app) {
  vv::Timer timer;
  vv::GameFlow* game = vv::GameFlow::Instance();
  vv::RenderDevice* device = app.Device();
  const char* path = app.Version().productVersion == 1 ? "data/menu/copyright_us.tga" : "data/menu/copyright.tga";
  if (!app.QuitRequested()) {
    vv::TiledImage image;
    if (!image.Load(*device, path, false)) std::fprintf(stderr, "Velvane 2: cannot show %s\n", path);
    device->SetRenderOption(vv::kOptionDepthWrite, 0);
    device->SetRenderOption(vv::kOptionDepthCompare, vv::kCompareAlways);
    device->BeginScene(0.0f);
    image.Draw(*device, 1.0f);
    device->EndScene();
    device->Present();
    // With a track to show, its first frame is the screenshot.
    if (const char* shot = std::getenv("VELVANE_SCREENSHOT"); shot && *shot && !std::getenv("VELVANE_TRACK"))
      device->SaveScreenshot(shot);
    timer.Reset();
    image.Free();
    game->legalNoticeShown = 1;
    Trace("legal notice");
  }
  if (!app.QuitRequested()) {
    // The sounds load while the notice stays on screen.
    vv::SoundSystem::Instance()->LoadDefinitions();
    Trace("sound definitions");
    const long noticeMs = EnvironmentNumber("VELVANE_NOTICE_MS", kLegalNoticeMs);
    // The window's events are taken meanwhile, so that it stays responsive
    // and closing it ends the wait.
    while (timer.GetTotal() < noticeMs && app.PumpMessages(false)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      timer.Update();
    }
    Trace("main loop");
    game->RunMainLoop(app);
    std::printf("Velvane 2: %ld frame%s presented.\n", game->FramesRun(), game->FramesRun() == 1 ? "" : "s");
    if (game->RaceFramesRun() > 0) {
      char raceFrames[48];
      std::snprintf(raceFrames, sizeof raceFrames, "race frames %ld", game->RaceFramesRun());
      Trace(raceFrames);
      std::snprintf(raceFrames, sizeof raceFrames, "races %d", int(game->RacesLoaded()));
      Trace(raceFrames);
      std::snprintf(raceFrames, sizeof raceFrames, "race participants %d moved %d", game->LastRaceParticipants(),
                    game->LastRaceMovers());
      Trace(raceFrames);
      if (game->ReplaysStarted() > 0) {
        char replays[64];
        std::snprintf(replays, sizeof replays, "replays %d on grid %d moved %d", game->ReplaysStarted(),
                      game->ReplayCarsOnGrid(), game->ReplayMovers());
        Trace(replays);
        std::snprintf(replays, sizeof replays, "replays kept %d, watched to the end %d", game->ReplaysSaved(),
                      game->ReplaysPlayedToTheEnd());
        Trace(replays);
      }
      if (game->TutorialsStarted() > 0) {
        std::snprintf(raceFrames, sizeof raceFrames, "tutorials %d", int(game->TutorialsStarted()));
        Trace(raceFrames);
      }
    }
    if (const vv::AttractLog& attract = vv::FrontEnd::Attracts(); attract.started > 0) {
      char line[96];
      std::snprintf(line, sizeof line, "attract videos %d, the first at %.0f s, cut short %d", attract.started,
                    double(attract.firstStartSeconds), attract.cutShort);
      Trace(line);
    }
    if (const vv::OnlineServiceManager::CheckTally& online = vv::OnlineServiceManager::tally; online.ended > 0) {
      char line[96];
      std::snprintf(line, sizeof line, "online checks %d, the last %s %d", int(online.ended),
                    online.lastNetworkError ? "network error, result" : "answered", int(online.lastResult));
      Trace(line);
    }
    // The name the profile ended with, as the menus' name page left it.
    if (vv::GameProfile* profile = vv::GameProfile::Instance()) {
      std::string name = "player name ";
      for (char16_t unit : profile->Career().name) {
        if (unit == 0) break;
        vv::AppendUtf8(name, unit);
      }
      Trace(name.c_str());
    }
    if (const vv::InGameFlow::Tally& menus = vv::InGameFlow::tally; menus.racesLeft > 0 || menus.restarts > 0) {
      char line[96];
      std::snprintf(line, sizeof line, "races left %d", int(menus.racesLeft));
      Trace(line);
      std::snprintf(line, sizeof line, "race restarts %d, the first at %d ms", int(menus.restarts),
                    int(menus.restartClock));
      Trace(line);
    }
    if (vv::InGameFlow::tally.unloadedPausedOnMenu) Trace("race paused on the menu");
    vv::SettingsStore::Instance()->SaveOptions(vv::SettingsStore::kOptionsPath);
    Trace("options saved");
  }
}

// The application starts and stops the audio output, the videos and the
// particles at fixed places of its own order.
vv::Application::StartupHooks ApplicationHooks() {
  vv::Application::StartupHooks hooks;
  // The mixes' voices are made while the window and its GL driver start.
  hooks.prepareAudio = [](const vv::DeviceConfig& c) {
    if (auto* library = dynamic_cast<vv::platform::OpenAlAudio*>(&vv::SoundSystem::Instance()->Library()))
      library->PrepareInit(c.MixingRate());
  };
  hooks.openAudio = [](const vv::DeviceConfig& c) {
    // The intro's first frame, the first a player sees, needs the video
    // codec: its libraries load beside the sound and the managers, which
    // load none of their own meanwhile (the input's is loaded first).
    vv::platform::LoadDeviceLibrariesNow();
    vv::platform::VideoDecoder::LoadLibrariesAhead();
    vv::SoundSystem* sound = vv::SoundSystem::Instance();
    // VELVANE_AUDIO_OFFLINE=FILE.wav: the mix goes to that file instead of
    // a device (tests of whole games hear what each one played).
    const char* offline = std::getenv("VELVANE_AUDIO_OFFLINE");
    const bool toFile = offline && *offline;
    sound->InitDevice(toFile ? int(vv::platform::kAudioOutputOffline) : c.soundOutput, c.soundDriver,
                      c.SpeakerMode(), c.MixingRate(), c.hardware3d != 0);
    sound->SetDopplerEffects(vv::SettingsStore::Instance()->dopplerEffects);
    Trace("audio output");
    auto* library = dynamic_cast<vv::platform::OpenAlAudio*>(&sound->Library());
    if (toFile && library && OfflineMix().Start(*library, offline)) {
      char line[96];
      std::snprintf(line, sizeof line, "offline mix from steady us %lld", SteadyMicroseconds(OfflineMix().StartedAt()));
      Trace(line);
    } else if (toFile) {
      std::fprintf(stderr, "VELVANE_AUDIO_OFFLINE: the mix cannot be written to %s; nothing is heard\n", offline);
    }
  };
  hooks.ready = [] {
    static vv::GameVideoHost videoHost(*vv::Application::Instance());
    vv::SetVideoHost(&videoHost);
    vv::VideoPlayer::SetApplicationReady(true);
    vv::ParticleSystem::Acquire();
    Trace("videos ready, particles");
  };
  hooks.stopping = [] {
    vv::ParticleSystem::Release();
    vv::VideoPlayer::SetApplicationReady(false);
    vv::SetVideoHost(nullptr);
    Trace("shutdown: particles, videos");
  };
  hooks.closeAudio = [] {
    OfflineMix().Stop();
    vv::EchoEffect::Instance()->Free();
    vv::MusicPlayer::Instance()->Shutdown();
    vv::SoundSystem::Instance()->Close();
    Trace("shutdown: audio output");
  };
  return hooks;
}

// What later subsystems provide through the interfaces of earlier ones.
void InstallServices() {
  vv::SaveDevice::Install<vv::PcSaveDevice>();
  vv::EchoEffect::Install<vv::SoftwareEcho>();
  vv::ArenaSounds::Install<vv::ArenaCrowd>();
  vv::CollisionSounds::Install<vv::CollisionSoundPlayer>();
  vv::GameNetworkService::Install<vv::NetworkService>();
  vv::RagdollGravity::Install<vv::GameRagdollGravity>();
  vv::GameRaceState::Install<vv::GameFlowRaceState>();
  vv::CarRecorders::Install<vv::ReplayCarRecorders>();
  vv::Player::Services().replay = &vv::RecorderStates::Program();
  vv::CarCameras::Install<vv::ManagerCarCameras>();
  vv::GameCameras::Install<vv::CameraManager>();
  vv::PeerSender::Install<vv::PeerGroupSender>();
  vv::GameCareer::Install<vv::Career>();
  vv::GameFrontEnd::Install<vv::GuiFrontEnd>();
  vv::GameReplay::Install<vv::RaceRecordings>();
  vv::GameObjectRecorder::Install<vv::ObjectRecorder>();
  vv::GameNetworkSession::Install<vv::CurrentGameNetworkSession>();
  // The presence login names the joining user; the status describes the
  // program's session.
  vv::InstallPresenceServices();
  vv::GameHighScores::Install<vv::HighScoreManager>();
  vv::GameRaceView::Install<vv::RaceViewService>();
  vv::GameRaceEventLog::Install<vv::RaceEventLog>();
  vv::GameAiDrivers::Install<vv::AiDrivers>();
  // The car's effects go to the program-wide particle system.
  static vv::CarParticleEmitter carEffects;
  vv::currentParticleEmitter = &carEffects;
  static vv::WorldObjectEffects objectEffects;
  vv::currentObjectEffects = &objectEffects;
  vv::GameProfile::Install<vv::PlayerProfile>();
  vv::GameLoadingScreen::Install<vv::GuiLoadingScreen>();
  vv::GameClockSync::Install<vv::NetworkClockSync>();
  vv::GameEffectSounds::Install<vv::CollisionEffectSounds>();
  vv::GameCarSounds::Install<vv::CarSoundSets>();
  vv::Garage::Install<vv::CareerGarage>();
  vv::LevelTable::Install<vv::LevelScriptTable>();
  vv::GameInGameFlow::Install<vv::InGameFlow>();
}

// Returns the exit code; shutdown runs only when the application started.
int RunApplication(bool setupOnly, bool* started) {
  // The audio objects live as long as the application that opens and
  // closes the output.
  vv::gameSound = vv::SoundSystem::Acquire();
  // The widgets' menu sounds go to the sound system.
  vv::SetMenuSoundPlayer([](int sound) {
    if (vv::gameSound) vv::gameSound->PlayMenuSound(sound);
  });
  vv::EchoEffect::Acquire();
  vv::MusicPlayer::Acquire();
  vv::ArenaSounds::Acquire();
  vv::CollisionSounds::Acquire();
  vv::Application& app = *vv::Application::Acquire();
  app.SetStartupHooks(ApplicationHooks());
  const int result = app.Start(false, setupOnly);
  Trace("application started");
  if (result != vv::Application::kStarted || setupOnly) {
    // What the start made (the adapter list) goes again; a start that did
    // not open the game is a failure unless the player chose to leave.
    app.Shutdown();
    if (result == vv::Application::kStarted || result == vv::Application::kQuitInDialog) return 0;
    return kStartFailedExitCode;
  }
  *started = true;
  vv::Car::productVersion = app.Version().productVersion;
  if (!CreateManagers()) return kStartFailedExitCode;
  vv::SettingsStore::Instance()->SaveOptions(vv::SettingsStore::kOptionsPath);
  Trace("options saved");
  const vv::CommandLine& commandLine = *vv::CommandLine::Instance();
  if (commandLine.FindOption("-join") < 0 && commandLine.FindOption("-host") < 0)
    PlayIntroVideos(app.Version().productVersion);
  vv::FrontEnd::SetAfterMainScript(&RunTestScript);
  ShowLegalNoticeAndRun(app);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("VELVANE_EMPTY_WINDOW")) {
    vv::platform::GlWindow window;
    vv::platform::GlWindowParams params;
    params.width = 1024;
    params.height = 768;
    if (!window.Create(params)) return kStartFailedExitCode;
    window.Swap();
    return 0;
  }
  // The start fills large buffers; on large pages it faults far less. (The
  // empty window above, the start's yardstick, keeps the usual heap.)
  vv::platform::PlaceHeapOnLargePages(size_t(512) << 20);
  InstallServices();
  vv::g_firstPresent = [] { Trace("first frame presented"); };
  vv::SetFatalDisplay(&vv::platform::ShowErrorBox);
  vv::GetSmallBlockHeap();
  std::srand(unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count()));
  const std::string commandText = vv::JoinArguments(argc, argv);
  const bool setupOnly = !strcasecmp(commandText.c_str(), "setup") || !strcasecmp(commandText.c_str(), "-setup");
  // (COM and the installed DirectX version have no counterpart here.)
  vv::SetFpuSinglePrecision();
  // The archives of the list files, patches last so that they override.
  vv::MountArchiveList("filesystem");
  vv::MountArchiveList("patch");
  Trace("archives");
  // "-binarydb" and "-qedit" are recognised anywhere on the command line
  // and change nothing.
  // Started anywhere else, nothing the game needs is found: say where to
  // start it rather than only that the database is missing.
  if (!vv::FileExists(vv::kPropertyDbPath, 0)) {
    char folder[4096];
    vv::FatalError(
        "Velvane 2 must be run from its game folder (the one `make run` builds and starts in: build/release/game); "
        "%s holds no game data.",
        ::getcwd(folder, sizeof folder) ? folder : "this folder");
  }
  vv::LoadBinaryDatabase(vv::kPropertyDbPath);
  Trace("property database");
  vv::ScriptHost* host = vv::ScriptHost::Acquire();
  if (!host->Init()) vv::FatalError("Out of script memory starting the script host");
  lua_State* L = host->State();
  Trace("script host");
  vv::SettingsStore& settings = *vv::SettingsStore::Acquire();
  settings.SetDefaults();
  // The tables every script state gets: registered on this one now and on
  // each new one the race teardown makes.
  host->AddRegistration([](lua_State* state, void*) {
    if (vv::SettingsStore* store = vv::SettingsStore::Instance()) store->RegisterScriptTable(state);
  },
                        nullptr);
  Trace("settings");
  vv::PhraseTable::Acquire()->LoadLanguageList();
  Trace("language list");
  vv::SaveDevice::Acquire();
  Trace("save device");
  vv::CommandLine& commandLine = *vv::CommandLine::Acquire();
  commandLine.Parse(commandText.c_str());
  host->AddRegistration(
      [](lua_State* state, void*) {
        if (vv::CommandLine* line = vv::CommandLine::Instance()) line->RegisterScriptTable(state);
        vv::RegisterInputScriptConstants(state);
        vv::RegisterInputScriptTable(state);
      },
      nullptr);
  Trace("command line");
  settings.LoadOptions(vv::SettingsStore::kOptionsPath, L);
  Trace("options");

  bool started = false;
  const int exitCode = RunApplication(setupOnly, &started);
  if (started) ShutdownManagers();
  vv::Application::Release();
  vv::CollisionSounds::Release();
  vv::ArenaSounds::Release();
  vv::MusicPlayer::Release();
  vv::EchoEffect::Release();
  vv::SetMenuSoundPlayer(nullptr);
  vv::gameSound = nullptr;
  vv::SoundSystem::Release();
  if (!started) {
    // Shutdown released these when the application started.
    vv::SaveDevice::Release();
    vv::PhraseTable::Release();
  }
  // How close the run came to the script heap's fixed size: the scripts fail
  // with out-of-memory once their live data passes it.
  char peak[96];
  std::snprintf(peak, sizeof peak, "script heap peak: %zu bytes of %zu", vv::GetScriptHeap().PeakInUseBytes(),
                vv::GetScriptHeap().BlockSize());
  Trace(peak);
  vv::ScriptHost::Release();
  Trace("shutdown: script host");
  vv::UnloadPropertyDatabase();
  Trace("shutdown: property database");
  vv::CommandLine::Release();
  vv::SettingsStore::Release();
  return exitCode;
}
