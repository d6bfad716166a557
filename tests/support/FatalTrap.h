#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/FatalError.h"

namespace vv::test {

// Thrown in place of ending the process while a FatalTrap is alive.
struct FatalRaised : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns FatalError into a FatalRaised exception for its lifetime.
class FatalTrap {
 public:
  FatalTrap();
  ~FatalTrap();
  FatalTrap(const FatalTrap&) = delete;
  FatalTrap& operator=(const FatalTrap&) = delete;

 private:
  FatalHandler previous_;
};

}  // namespace vv::test

// EXPECT_FATAL(statement, "exact message"): the statement must end in
// FatalError with exactly this formatted text.
#define EXPECT_FATAL(statement, text)                                        \
  do {                                                                       \
    ::vv::test::FatalTrap fatal_trap_;                                       \
    try {                                                                    \
      statement;                                                             \
      ADD_FAILURE() << "expected a fatal error: " << (text);                 \
    } catch (const ::vv::test::FatalRaised& raised_) {                       \
      EXPECT_EQ(std::string(raised_.what()), std::string(text));             \
    }                                                                        \
  } while (0)
