#pragma once

// A car's state stream for the network benchmarks: the newest of a record
// renewed every tick.

#include <cstdint>
#include <cstring>
#include <mutex>

#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetStateStream.h"

namespace vv::bench {

class CarStream : public net::NetStateStream {
 public:
  CarStream() {
    record_[0] = net::kRecordCarState;
    record_[1] = 54;
  }
  void Renew(uint8_t tick) {
    std::lock_guard<std::mutex> hold(Lock());
    std::memset(record_ + 2, tick, 54);
    SetHasData(true);
  }
  const unsigned char* NewestRecord() const override { return record_; }

 private:
  unsigned char record_[56] = {};
};

}  // namespace vv::bench
