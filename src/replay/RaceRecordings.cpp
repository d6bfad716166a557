#include "replay/RaceRecordings.h"

#include "car/Car.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "replay/CarStateRecord.h"
#include "replay/RecorderPools.h"
#include "replay/ReplayCarRecorders.h"

namespace vv {

void RaceRecordings::PackCarState(Car& car, const CarStateFlags& flags, uint8_t out[kCarStateBytes]) {
  CarStateRecord::Pack(car, flags, out);
}

bool RaceRecordings::RecordingEndsBefore(int32_t raceMs) const {
  if (!currentRaceSession) return false;
  for (const Player* p : currentRaceSession->AllParticipants()) {
    if (!p || !p->car || p->car->replay.state != kReplayPlaying) continue;
    const CarRecorderPair* pair = CarRecorderPair::Of(*p->car);
    if (pair && pair->car.count > 0 && pair->car.endMs < raceMs) return true;
  }
  return false;
}

void RaceRecordings::CreateRecorderPools(int large, int small, int participants) {
  RecorderPools::Program().Create(large, small, participants, participants);
}

void RaceRecordings::FreeRecorderPools() { RecorderPools::Program().Free(); }

}  // namespace vv
