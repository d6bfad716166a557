/*
 * Counts, for the whole process, how many holders each session id has. Set, Release and Count take
 * the one lock and then search the shared list through Find, which relies on the lock being held.
 * An entry stays in the list only while its count is above zero. NewId reads a clock and touches
 * neither lock nor list.
 */
#include "net/peer/SessionIdRef.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace vv::net {

namespace {

struct Entry {
  uint32_t id;
  uint32_t count;
};

// Sessions of several network contexts (tests, a dedicated host beside a
// client) share the set, so it is guarded.
std::mutex g_lock;
std::vector<Entry> g_entries;

std::vector<Entry>::iterator Find(uint32_t id) {
  return std::find_if(g_entries.begin(), g_entries.end(), [id](const Entry& e) { return e.id == id; });
}

// The caller must already hold g_lock, which cannot be locked twice by one thread. Listed counts
// are at least 1, so the subtraction cannot wrap.
void ReleaseLocked(uint32_t id, bool all) {
  auto entry = Find(id);
  if (entry == g_entries.end()) return;
  entry->count = all ? 0 : entry->count - 1;
  if (entry->count == 0) g_entries.erase(entry);
}

}  // namespace

void SessionIdRef::Set(SessionIdRef& holder, uint32_t id) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (holder.holds && holder.id == id) return;
  if (holder.holds) ReleaseLocked(holder.id, false);
  // The search has to follow the release, since erasing an entry invalidates iterators into the
  // vector.
  auto entry = Find(id);
  if (entry != g_entries.end())
    ++entry->count;
  else
    g_entries.push_back({id, 1});
  holder.holds = true;
  holder.id = id;
}

void SessionIdRef::Release(SessionIdRef& holder, bool all) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (holder.holds) ReleaseLocked(holder.id, all);
  holder.holds = false;
}

uint32_t SessionIdRef::Count(uint32_t id) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto entry = Find(id);
  return entry == g_entries.end() ? 0 : entry->count;
}

uint32_t SessionIdRef::NewId() {
#if defined(__x86_64__) || defined(__i386__)
  return uint32_t(__rdtsc());
#else
  return uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace vv::net
