// The program-wide lifetime rule: made by the acquisition that finds none,
// ended by the last release, hooks for how an object is made and ended,
// implementations installed for an interface.

#include "core/RefCounted.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vv {
namespace {

std::vector<std::string> g_log;

class Plain : public RefCounted<Plain> {
 public:
  ~Plain() { g_log.push_back(Instance() ? "plain ends (still listed)" : "plain ends"); }

 private:
  friend class RefCounted<Plain>;
  Plain() { g_log.push_back("plain made"); }
};

// Made only when its outside resource exists; ended by a hook that calls
// a virtual function, which the destructor could not.
class Hooked : public RefCounted<Hooked> {
 public:
  static bool available;
  virtual ~Hooked() = default;
  virtual void Stop() { g_log.push_back("base stop"); }

 protected:
  Hooked() = default;

 private:
  friend class RefCounted<Hooked>;
  static Hooked* Create();
  static void Destroy(Hooked* self) {
    self->Stop();
    delete self;
  }
};

class DerivedHooked : public Hooked {
 public:
  void Stop() override { g_log.push_back("derived stop"); }
};

bool Hooked::available = false;
Hooked* Hooked::Create() { return available ? new DerivedHooked : nullptr; }

// A service of a later subsystem: the interface, and two implementations.
class Service : public RefCounted<Service> {
 public:
  virtual ~Service() = default;
  virtual const char* Name() const = 0;
};

class StandInService : public Service {
 public:
  const char* Name() const override { return "stand-in"; }
};

class RealService : public Service {
 public:
  const char* Name() const override { return "real"; }
};

class RefCountedTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
};

TEST_F(RefCountedTest, FirstAcquisitionMakesLastReleaseEnds) {
  EXPECT_EQ(Plain::Instance(), nullptr);
  Plain::Release();  // before any acquisition: nothing
  Plain* first = Plain::Acquire();
  EXPECT_EQ(Plain::Acquire(), first);
  EXPECT_EQ(Plain::References(), 2);
  Plain::Release();
  EXPECT_EQ(Plain::Instance(), first);
  Plain::Release();
  EXPECT_EQ(Plain::Instance(), nullptr);
  Plain::Release();  // one too many: nothing
  EXPECT_EQ(Plain::References(), 0);
  // The object is no longer reachable while it ends.
  EXPECT_EQ(g_log, (std::vector<std::string>{"plain made", "plain ends"}));
  {
    Acquired<Plain> held;
    EXPECT_EQ(held.get(), Plain::Instance());
    EXPECT_EQ(Plain::References(), 1);
  }
  EXPECT_EQ(Plain::Instance(), nullptr);
}

TEST_F(RefCountedTest, CreateHookMayDeclineAndDestroyHookRuns) {
  Hooked::available = false;
  EXPECT_EQ(Hooked::Acquire(), nullptr);  // counted all the same
  EXPECT_EQ(Hooked::References(), 1);
  Hooked::available = true;
  Hooked* made = Hooked::Acquire();  // finds none, so tries again
  ASSERT_NE(made, nullptr);
  Hooked::Release();
  Hooked::Release();
  EXPECT_EQ(Hooked::Instance(), nullptr);
  EXPECT_EQ(g_log, std::vector<std::string>{"derived stop"});

  // A declined object that was never made is not ended.
  Hooked::available = false;
  Hooked::Acquire();
  Hooked::Release();
  EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(RefCountedTest, InstalledImplementationIsMadeForTheInterface) {
  EXPECT_EQ(Service::Acquire(), nullptr);  // nothing installed
  Service::Release();
  Service::Install<StandInService>();
  EXPECT_STREQ(Service::Acquire()->Name(), "stand-in");
  // Installing while one lives changes only the next one made.
  Service::Install<RealService>();
  EXPECT_STREQ(Service::Instance()->Name(), "stand-in");
  Service::Release();
  EXPECT_STREQ(Acquired<Service>()->Name(), "real");
  Service::Install(nullptr);
  EXPECT_EQ(Acquired<Service>().get(), nullptr);
}

}  // namespace
}  // namespace vv
