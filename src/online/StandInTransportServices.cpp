/*
 * Holds one program-wide set of voice hooks, built on the first call.
 */
#include "online/StandInTransportServices.h"

namespace vv {

StandInTransportServices& StandInTransportServices::Program() {
  static StandInTransportServices services;
  return services;
}

}  // namespace vv
