/*
 * Keeps the loaded clips in one list of counted entries, searched by name on a request and by
 * pointer on a release.
 */
#include "car/ClipCache.h"

#include <strings.h>

#include <vector>

#include "car/AnimationClip.h"

namespace vv {

namespace {

struct Entry {
  int count = 0;
  std::string name;
  std::unique_ptr<AnimationClip> clip;
};

std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

AnimationClip* ClipCache::Get(const char* name) {
  for (Entry& e : Entries())
    if (strcasecmp(e.name.c_str(), name) == 0) return ++e.count, e.clip.get();
  // Loaded before it is listed: a fatal load leaves no half entry.
  std::unique_ptr<AnimationClip> clip = AnimationClip::Load(name);
  // Growing the vector may move the entries but not the clips they own, so pointers handed out
  // earlier stay valid.
  Entries().push_back({1, name, std::move(clip)});
  return Entries().back().clip.get();
}

void ClipCache::Release(AnimationClip* clip) {
  std::vector<Entry>& entries = Entries();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->clip.get() != clip || !clip) continue;
    // Erasing the entry destroys its clip and invalidates the iterator, so the loop must not
    // continue.
    if (--it->count <= 0) entries.erase(it);
    return;
  }
}

size_t ClipCache::Count() { return Entries().size(); }

}  // namespace vv
