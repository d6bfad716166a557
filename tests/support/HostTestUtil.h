#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ScriptTestUtil.h"
#include "script/ScriptHost.h"

namespace vv::test {

// A freshly initialised script host over a wiped script heap, released
// (its state closed) at the end.
class HostTest : public testing::Test {
 protected:
  void SetUp() override {
    host_ = ScriptHost::Acquire();
    ASSERT_TRUE(host_->Restart());
    L = host_->State();
  }
  void TearDown() override { ScriptHost::Release(); }

  void Run(const std::string& text) { RunScript(*host_->GetState(), text); }
  std::string Global(const char* name) { return GlobalText(*host_->GetState(), name); }
  void Expect(std::initializer_list<std::pair<const char*, const char*>> expected) {
    ExpectGlobals(*host_->GetState(), expected);
  }

  ScriptHost* host_ = nullptr;
  lua_State* L = nullptr;
};

// For death tests: runs a chunk named "menu" in a freshly initialised host
// (which the child process never releases).
inline void RunInNewHost(const std::string& text) {
  ScriptHost* host = ScriptHost::Acquire();
  host->Restart();
  host->RunBuffer(text.data(), text.size(), "=menu");
}

}  // namespace vv::test
