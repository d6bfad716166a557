#pragma once

// A car's state stream for the network benchmarks: the newest of a record
// renewed every tick (the racing sessions' stream).

#include "RacingSessions.h"

namespace vv::bench {

using CarStream = test::RaceCarStream;

}  // namespace vv::bench
