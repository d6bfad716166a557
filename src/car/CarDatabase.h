#pragma once

// The car database: one program-wide instance made at start-up, which maps
// the cars' property tables. The tables come with the car simulation; until
// then registering them changes nothing.

#include "core/RefCounted.h"

namespace vv {

class CarDatabase : public RefCounted<CarDatabase> {
 public:
  virtual ~CarDatabase() = default;
  // Maps the cars' tables of the property database.
  void RegisterTables() { registered_ = true; }
  bool Registered() const { return registered_; }

 private:
  friend class RefCounted<CarDatabase>;
  CarDatabase() = default;
  bool registered_ = false;
};

}  // namespace vv
