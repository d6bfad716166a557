// Stand-in: the network race's data exchange (car states, lights, stunt
// recordings) until its own files define these; nothing is sent and every
// record but the race begin is ignored.

#include "net/race/NetworkRace.h"

namespace vv {

void NetworkRace::SendRaceData() {}

void NetworkRace::ReceiveRaceData(const unsigned char*, int32_t) {}

void NetworkRace::RegisterStateStreams() {}

void NetworkRace::UnregisterStateStreams() {}

}  // namespace vv
