#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

namespace vv::test {

// Compiles a database source into the binary file's bytes.
inline std::vector<uint8_t> CompileDb(const char* source) {
  DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ParsePropertyDbSource(source, &root, &error)) << error;
  EXPECT_TRUE(WritePropertyDb(root, &bytes, &error)) << error;
  return bytes;
}

// Compiles a source and makes it the current database.
inline void LoadDbSource(const char* source) {
  std::string error;
  ASSERT_TRUE(LoadPropertyDbImage(CompileDb(source), &error)) << error;
}

}  // namespace vv::test
