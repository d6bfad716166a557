/*
 * Asks for one race a visit and answers the exit message, with no menu in between. Enter clears
 * raceAsked_ and listens for menu messages; the first Update that finds a GameFlow fills its
 * preRace data and posts EVENT_RACE_BEGIN. Leave, which the destructor also calls, takes the
 * listener away.
 */
#include "gui/StandInFrontEnd.h"

#include <algorithm>
#include <cstdlib>

#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/flow/GameFlow.h"

namespace vv {

namespace {

void PostId(int32_t id) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(id);
}

}  // namespace

StandInFrontEnd::~StandInFrontEnd() { Leave(); }

void StandInFrontEnd::Enter() {
  if (entered_) return;
  entered_ = true;
  raceAsked_ = false;
  if (MessageQueue* queue = MessageQueue::Instance()) queue->AddListener(&StandInFrontEnd::OnMessage, EVENTTYPE_MENU, this);
}

void StandInFrontEnd::Leave() {
  if (!entered_) return;
  entered_ = false;
  if (MessageQueue* queue = MessageQueue::Instance()) queue->RemoveListener(&StandInFrontEnd::OnMessage);
}

int32_t StandInFrontEnd::RaceLevel() {
  // A variable that is set but starts with no number gives level 0, because strtol returns 0 for
  // it.
  if (const char* level = std::getenv("VELVANE_TRACK"); level && *level) return int32_t(std::strtol(level, nullptr, 10));
  const GameFlow* game = GameFlow::Instance();
  return game && !game->RaceLevels().empty() ? game->RaceLevels().front() : 1;
}

void StandInFrontEnd::Update(int32_t) {
  GameFlow* game = GameFlow::Instance();
  // Without a GameFlow raceAsked_ stays false, so a later Update tries again.
  if (!entered_ || raceAsked_ || !game) return;
  raceAsked_ = true;
  game->ResetRaceData();
  PreRace& pre = game->Race().preRace;
  pre.Mode = GM_SINGLE_RACE;
  pre.Level = RaceLevel();
  // The player's car: a row of the car database (VELVANE_CAR), the
  // coupe by default; its class chooses the computer drivers' cars.
  const char* car = std::getenv("VELVANE_CAR");
  // A negative row is raised to 0: "-3" gives car 0.
  pre.Car = car && *car ? std::max(int32_t(std::strtol(car, nullptr, 10)), int32_t(0)) : 0;
  pre.CarSkin = 1;
  PostId(EVENT_RACE_BEGIN);
}

void StandInFrontEnd::OnMessage(const Message& message, void*) {
  if (message.id == msg::kLeaveFrontEnd) PostId(msg::kFrontEndLeft);
}

}  // namespace vv
