/*
 * Swaps in a fatal handler that throws, and restores the previous one on destruction.
 */
#include "FatalTrap.h"

namespace vv::test {

namespace {
void ThrowFatal(const char* message) { throw FatalRaised(message); }
}  // namespace

FatalTrap::FatalTrap() : previous_(SetFatalHandler(&ThrowFatal)) {}
FatalTrap::~FatalTrap() { SetFatalHandler(previous_); }

}  // namespace vv::test
