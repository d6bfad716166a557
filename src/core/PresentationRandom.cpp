/*
 * Holds the one presentation generator, constructed on the first call.
 */
#include "core/PresentationRandom.h"

namespace vv {

MersenneTwister& PresentationRandom::Generator() {
  static MersenneTwister generator;
  return generator;
}

}  // namespace vv
