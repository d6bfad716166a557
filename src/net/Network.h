#pragma once

// The network manager: the one object through which the game reaches
// networking. It sets up the network's memory, runs the network tick
// (peer group, session, voice, session list, online services) at most
// every 20 ms and never inside itself, and owns the update thread that
// ticks while a mode loads. Program-wide (RefCounted: start-up acquires it,
// the last release is ReleaseNetwork); tests make their own on contexts of
// their own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/RefCounted.h"
#include "platform/Sockets.h"
#include "script/Lua.h"

namespace vv {

class NetContext;
class NetTickPart;

class Network : public RefCounted<Network> {
 public:
  static constexpr int32_t kTickMs = 20;
  // ReleaseNetwork waits this long for the session to leave.
  static constexpr int32_t kReleaseWaitMs = 5000;

  explicit Network(NetContext& context);
  virtual ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Registers every networking and online script class on this manager's
  // context (see RegisterNetworkScriptClasses) and binds the script global
  // "Network" last. Its methods find the program's current manager at each
  // call, so a script that outlives a StopNetwork reads false instead of a
  // deleted manager.
  void RegisterScriptClasses(lua_State* L);

  // Starts a thread running the given work; may throw std::system_error
  // as std::thread does. Tests make it fail.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;
  void SetThreadStarter(ThreadStarter starter) { startThread_ = std::move(starter); }

  // The network tick. A call while another runs returns at once; a call
  // less than 20 ms after the last tick leaves the time to accumulate.
  // The tick holds PartsLock().
  void Update();
  // Held while the context's session, session list or presence is made or
  // deleted, and through each tick: the update thread ticks while a mode
  // loads, and the scripts run by that load make and delete those parts.
  // A part publishes itself in the context from its base class's
  // constructor and withdraws in its destructor, so a tick between would
  // call a half-made or half-gone part.
  std::recursive_mutex& PartsLock() { return partsLock_; }
  // Starts the update thread unless one runs; false when it cannot be made
  // (reported; the main loop's ticks go on).
  bool CreateUpdateThread();
  void DeleteUpdateThread();
  bool UpdateThreadRunning() const { return thread_.joinable(); }

  // Stops the session (when the online services run), waiting at most
  // kReleaseWaitMs for it to leave.
  void LeaveSession();

  bool IsNetworkHeapLow();
  bool IsNetworkHeapVeryLow();

  bool ShouldExitSession() const { return shouldExitSession_; }
  void SetShouldExitSession(bool exit) { shouldExitSession_ = exit; }

  // The voice manager the network owns, made by the online layer (start-up
  // installs the maker) once the network's memory is set up and deleted
  // before that memory goes; null without a maker.
  using VoiceMaker = std::unique_ptr<NetTickPart> (*)(NetContext& context);
  static void SetVoiceMaker(VoiceMaker maker);

  // Told after every tick that ran: how long it took on the wall clock and
  // in processor time of the thread that ran it (microseconds). A tick
  // that waits for the processor is long on the wall clock alone; one that
  // works too long is long on both. For the game's trace; none by default.
  using TickObserver = void (*)(const NetContext& context, int64_t wallUs, int64_t threadCpuUs);
  static void SetTickObserver(TickObserver observer);
  NetTickPart* VoiceManager() const { return voice_.get(); }

  // What the script methods do with the context's session and list: each
  // deletes the current one, if any, and clears its place.
  void DeleteSession();
  void DeleteSessionList();
  // The online layer's presence connection (ScriptMakers().presence): made
  // on the first reference and deleted with the last; a release without a
  // reference does nothing. Without the online layer there is none.
  void AcquirePresence();
  void ReleasePresence();
  int32_t PresenceReferences() const;
  bool HasPresence() const { return PresenceReferences() > 0; }

  NetContext& Context() { return context_; }
  // The elapsed time the last tick ran with (tests and diagnostics).
  int32_t LastTickElapsed() const { return lastElapsed_; }
  int32_t TicksRun() const { return ticks_; }

 private:
  friend class RefCounted<Network>;
  static Network* Create();
  // The last release: the session leaves first, then the manager goes.
  static void Destroy(Network* network);
  void ThreadLoop();

  NetContext& context_;
  ThreadStarter startThread_ = [](std::function<void()> work) { return std::thread(std::move(work)); };
  std::thread thread_;
  std::unique_ptr<platform::WakeEvent> stop_;
  std::unique_ptr<NetTickPart> voice_;
  int32_t lastUpdateTime_ = 0;
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  std::recursive_mutex partsLock_;
  bool shouldExitSession_ = false;
  std::atomic<int32_t> lastElapsed_{0};
  std::atomic<int32_t> ticks_{0};
};

// The shutdown's and StopNetwork's release of the program's manager.
void ReleaseNetwork();

}  // namespace vv
