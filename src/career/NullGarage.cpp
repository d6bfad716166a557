/*
 * Takes the number of cars from the property database's car table, with 0 when that is missing and
 * kMaxCars as limit.
 */
#include "career/NullGarage.h"

#include <algorithm>

#include "car/CarDatabase.h"
#include "core/PropertyDb.h"

namespace vv {

int NullGarage::GetNumCars() const {
  PropertyDb* root = GetPropertyDb();
  PropertyDb* cars = root ? root->FindTable("Velvane2.Cars", false) : nullptr;
  if (!cars || !cars->HasProperty("Car")) return 0;
  return std::min(cars->GetArraySize("Car"), CarDatabase::kMaxCars);
}

}  // namespace vv
