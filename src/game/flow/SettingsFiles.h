#pragma once

// The two small settings files the game object reads at start:
// "data/settings/game.ini" (reset times) and "data/settings/cars.cfg"
// (car counts, "Name=value" lines that the game writes back).

#include <cstdint>
#include <string>

namespace vv {

// Milliseconds a car may spend in each condition before it is put back on
// the track; 0 when game.ini lacks them.
struct ResetTimes {
  float air = 0, jam = 0, outOfTrack = 0, illegal1 = 0, illegal2 = 0;
};

// Reads the reset times of game.ini (a data script). A time that is not a
// number, or not more than 0 and at most an hour, is reported with the file
// and key and left at 0; a missing file is reported once. Both leave the
// race its own default for that time.
ResetTimes ReadResetTimes(const char* path);

// The field of instant action, developer and tournament races, the cars,
// and the AI driver profiles cycled through.
struct CarCounts {
  int32_t numPlayers = 8;
  int32_t numCars = 3;
  int32_t numAIProfiles = 7;
};

// Reads the three values from cars.cfg's text over the defaults in
// `counts`. A value that is missing, unreadable or out of range (players
// 1-8, cars and profiles at least 1) keeps its default. Returns true when
// the file should be written again so that it holds the values in use.
bool ReadCarCounts(const std::string& text, CarCounts* counts);
// The file's text: "NumPlayers=%d\r\n", "NumCars=%d\r\n", "NumAIProfiles=%d\r\n".
std::string FormatCarCounts(const CarCounts& counts);

}  // namespace vv
