#include "gui/GuiFrontEnd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameCareer.h"
#include "game/GameMessages.h"
#include "game/GameProfile.h"
#include "game/flow/GameFlow.h"
#include "gui/FrontEnd.h"
#include "gui/LoadingProgressScreen.h"

namespace vv {

namespace {

void PostId(int32_t id) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(id);
}

// The first unlocked car of a career class, else the first unlocked car.
int32_t CareerCar(const GameProfile& profile, int32_t cls) {
  int32_t any = -1;
  for (int32_t car = 0; car < profile.NumGarageCars(); ++car) {
    if (profile.IsCarLocked(car)) continue;
    if (profile.GarageCarClass(car) == cls) return car;
    if (any < 0) any = car;
  }
  return std::max(any, int32_t(0));
}

}  // namespace

GuiFrontEnd::GuiFrontEnd() = default;

GuiFrontEnd::~GuiFrontEnd() { Leave(); }

void GuiFrontEnd::Enter() {
  if (frontEnd_) return;
  raceAsked_ = false;
  frontEnd_ = std::make_unique<FrontEnd>();
  frontEnd_->RegisterGui();
  frontEnd_->Start();
  frontEnd_->PreloadResources();
}

void GuiFrontEnd::Leave() {
  if (!frontEnd_) return;
  frontEnd_->Shutdown();
  frontEnd_->UnregisterGui();
  frontEnd_->ReleaseResources();
  frontEnd_.reset();
}

void GuiFrontEnd::Update(int32_t ms) {
  if (!frontEnd_) return;
  frontEnd_->Update(ms);
  StartEnvironmentRace();
}

void GuiFrontEnd::Draw(int32_t ms) {
  if (frontEnd_) frontEnd_->Draw(ms);
}

void GuiFrontEnd::AdvanceLoadingBar(float fraction) {
  if (LoadingProgressScreen* progress = LoadingProgressScreen::Current()) progress->Advance(fraction);
}

bool GuiFrontEnd::SwitchingPages() const { return frontEnd_ && frontEnd_->Switching(); }

void GuiFrontEnd::SetStarted() {
  if (frontEnd_) frontEnd_->SetGameStarted(true);
}

int32_t GuiFrontEnd::RaceLevel() {
  if (const char* level = std::getenv("VELVANE_TRACK"); level && *level) return int32_t(std::strtol(level, nullptr, 10));
  const GameFlow* game = GameFlow::Instance();
  return game && !game->RaceLevels().empty() ? game->RaceLevels().front() : 1;
}

// "-testdrive" (or "-testdrive=N" for level N) drives the developers' test
// kind at once, alone and without an end, with its quick-restart items in
// the pause menu; it is no menu's, and is driven once a run.
bool GuiFrontEnd::StartTestDrive(GameFlow& game) {
  const CommandLine* line = CommandLine::Instance();
  const int option = line ? line->FindOption("-testdrive") : -1;
  if (option < 0) return false;
  const char* value = line->Value(option);
  const int32_t level = value && *value ? int32_t(std::strtol(value, nullptr, 10)) : game.TestDriveLevel();
  if (level <= 0) {
    std::fprintf(stderr, "-testdrive: the levels have no test drive; give one as -testdrive=N\n");
    return true;
  }
  game.ResetRaceData();
  PreRace& pre = game.Race().preRace;
  pre.Mode = GM_TEST;
  pre.Level = level;
  pre.Car = 0;
  pre.CarSkin = 1;
  PostId(EVENT_RACE_BEGIN);
  return true;
}

void GuiFrontEnd::StartEnvironmentRace() {
  GameFlow* game = GameFlow::Instance();
  if (!testDriveAsked_ && game && !frontEnd_->Leaving()) {
    testDriveAsked_ = true;
    if (StartTestDrive(*game)) return;
  }
  const char* track = std::getenv("VELVANE_TRACK");
  const bool career = std::getenv("VELVANE_CAREER") != nullptr;
  // A career race waits for the saves that the first visit loads; a track
  // is raced at once.
  if (raceAsked_ || !game || frontEnd_->Leaving() || !(career || (track && *track))) return;
  if (career && !game->IsGameStarted()) return;
  raceAsked_ = true;
  if (career) {
    if (SetupCareerRace()) {
      PostId(EVENT_RACE_BEGIN);
      return;
    }
    std::fprintf(stderr, "VELVANE_CAREER: no cup of the career is open; a single race instead\n");
  }
  game->ResetRaceData();
  PreRace& pre = game->Race().preRace;
  pre.Mode = GM_SINGLE_RACE;
  pre.Level = RaceLevel();
  // The player's car: a row of the car database (VELVANE_CAR), the
  // coupe by default; its class chooses the computer drivers' cars.
  const char* car = std::getenv("VELVANE_CAR");
  pre.Car = car && *car ? std::max(int32_t(std::strtol(car, nullptr, 10)), int32_t(0)) : 0;
  pre.CarSkin = 1;
  PostId(EVENT_RACE_BEGIN);
}

bool GuiFrontEnd::SetupCareerRace() {
  GameFlow* game = GameFlow::Instance();
  GameProfile* profile = GameProfile::Instance();
  GameCareer* cups = GameCareer::Instance();
  if (!game || !profile || !cups) return false;
  CareerProgress& career = profile->Career();
  if (cups->IsCupActive() && cups->IsCupFinished()) cups->ClearCup();
  int32_t cls = career.currentClass, cup = career.ActiveCup(), event = career.ActiveEvent();
  if (!cups->IsCupActive()) {
    // The active cup when it is open, else the first open cup without a
    // podium, else the first open cup.
    const bool active = cup ? !profile->IsCupLocked(cls, cup) && cup <= profile->NumCups(cls)
                            : event && !profile->IsEventLocked(cls, event) && event <= profile->NumEvents(cls);
    if (!active) {
      cls = cup = event = 0;
      for (int32_t pass = 0; pass < 2 && !cup; ++pass)
        for (int32_t k = 1; k <= kCareerClasses && !cup; ++k)
          for (int32_t c = 1; c <= profile->NumCups(k) && !cup; ++c)
            if (!career.IsClassLocked(k) && !profile->IsCupLocked(k, c) &&
                (pass == 1 || profile->GetCupPosition(k, c) > 3)) {
              cls = k;
              cup = c;
            }
      if (!cup) return false;
    }
    career.activeSelection = 0;
    career.currentClass = cls;
  }
  game->ResetRaceData();
  PreRace& pre = game->Race().preRace;
  pre.Mode = GM_CAREER;
  pre.Class = cls;
  pre.Cup = cup;
  pre.Event = cup ? 0 : event;
  const int32_t car = career.selectedCar > 0 && !profile->IsCarLocked(career.selectedCar - 1)
                          ? career.selectedCar - 1
                          : CareerCar(*profile, cls);
  career.selectedCar = car + 1;
  pre.Car = car;
  pre.CarSkin = profile->GarageCarSkin(car);
  return true;
}

}  // namespace vv
