/*
 * Connects the race data exchange to the replay recorders: the Next methods take recorded data out
 * for sending, and the Append methods put received data into the matching recorder. Car and driver
 * data belong to a participant's car, while props and race events each have one shared recorder.
 * Recorders are looked up afresh on each call, and a missing one yields false or no action.
 */
#include "net/race/StuntRecordings.h"

#include "car/Car.h"
#include "core/BitStream.h"
#include "game/GameObjectRecorder.h"
#include "game/race/Player.h"
#include "replay/ObjectRecorder.h"
#include "replay/RaceEventLog.h"
#include "replay/ReplayCarRecorders.h"

namespace vv {

namespace {

CarRecorderPair* RecordersOf(Player& participant) {
  return participant.car ? CarRecorderPair::Of(*participant.car) : nullptr;
}

// The cast gives null both when no recorder exists and when the current one is of another type.
ObjectRecorder* Objects() { return dynamic_cast<ObjectRecorder*>(GameObjectRecorder::Instance()); }

}  // namespace

bool ReplayStuntRecordings::Recording(Player& participant) {
  CarRecorderPair* pair = RecordersOf(participant);
  // Having recorders is not enough: a pair whose car recorder is of another kind, such as one
  // playing back, gives false.
  return pair && pair->car.kind == CarRecorder::kRecord;
}

bool ReplayStuntRecordings::NextDriverKeyframe(Player& participant, BitStream& out) {
  CarRecorderPair* pair = RecordersOf(participant);
  return pair && pair->driver.ReadNext(out);
}

bool ReplayStuntRecordings::NextObjectFrame(BitStream& out) {
  ObjectRecorder* objects = Objects();
  return objects && objects->SendNextFrame(out);
}

bool ReplayStuntRecordings::NextRaceEvent(uint8_t out[kEventBytes]) {
  RaceEventLog* log = RaceEventLog::Current();
  return log && log->NextForNetwork(out);
}

bool ReplayStuntRecordings::NextCarKeyframe(Player& participant, BitStream& out) {
  CarRecorderPair* pair = RecordersOf(participant);
  return pair && pair->car.NextForNetwork(out);
}

bool ReplayStuntRecordings::AppendCarKeyframe(Player& participant, BitStream& in, int32_t& carTimeMs) {
  CarRecorderPair* pair = RecordersOf(participant);
  // On failure the caller's carTimeMs keeps its old value, so it may be used only after true.
  if (!pair || !pair->car.AppendFromStream(in)) return false;
  carTimeMs = pair->car.endMs;
  return true;
}

void ReplayStuntRecordings::AppendDriverKeyframe(Player& participant, BitStream& in) {
  if (CarRecorderPair* pair = RecordersOf(participant)) pair->driver.Append(in);
}

void ReplayStuntRecordings::AppendObjectFrame(BitStream& in) {
  if (ObjectRecorder* objects = Objects()) objects->AppendFrame(in);
}

bool ReplayStuntRecordings::AppendRaceEvent(const uint8_t event[kEventBytes]) {
  RaceEventLog* log = RaceEventLog::Current();
  return log && log->AppendFromPeer(event);
}

}  // namespace vv
