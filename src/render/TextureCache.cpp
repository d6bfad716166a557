/*
 * Finds or creates device textures by name and keeps them in buckets. GetTexture tries the two
 * search folders and then the name as given, creating a record without loading it; LoadNext later
 * loads these records one per call, sorting the bucket first if something was added since the last
 * sort. ReleaseBucket empties a bucket and changes its generation, which tells holders to fetch
 * their pointers again. The search folders and the generation counter are shared by all caches.
 */
#include "render/TextureCache.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "core/FatalError.h"
#include "core/File.h"
#include "core/FileName.h"
#include "render/DeviceTexture.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr size_t kMaxPath = 260;
constexpr size_t kMaxSorted = 1024;

std::string g_searchPath, g_searchPath2;

std::string Lower(const char* text, size_t limit) {
  std::string s(text, strnlen(text, limit));
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The separator lets GetTexture join folder and file directly: "Data\Cars" is stored as
// "data\cars/". It is added after the cut to 260 characters, so the stored text can be one longer.
void SetFolder(std::string& out, const char* folder) {
  out.clear();
  if (!folder || !*folder) return;
  out = Lower(folder, kMaxPath);
  if (out.back() != '/' && out.back() != '\\') out += '/';
}

// A bucket out of range shares an end bucket: -1 lands in 0 and 20 in 15.
int ClampBucket(int bucket) { return std::clamp(bucket, 0, kTextureBuckets - 1); }

// Generations are drawn from one counter, so that a bucket of a later
// cache never repeats a value a holder saw in an earlier one.
uint32_t g_lastGeneration = 0;

}  // namespace

bool TextureFileExists(const char* path) {
  if (!path) return false;
  if (FileExists(path, 0)) return true;
  const size_t n = std::strlen(path);
  // There must be something left in front of the three replaced characters: "a/b.tga" is also
  // looked for as "a/b.dds".
  if (n <= 3) return false;
  const std::string dds = std::string(path, n - 3) + "dds";
  return FileExists(dds.c_str(), 0);
}

void TextureCache::Init() {
  for (BucketData& b : buckets_) {
    b.list.Clear();
    b.word = 0;
    b.sorted = false;
    // The first cache made gets generations 1 to 16; releasing a bucket then gives it 17. Holders
    // should therefore compare for equality, not count steps.
    b.generation = ++g_lastGeneration;
  }
  // The folders are global, so constructing a cache clears them and they must be set afterwards.
  g_searchPath.clear();
  g_searchPath2.clear();
}

void TextureCache::Clear() {
  for (BucketData& b : buckets_) {
    b.list.Clear();
    b.sorted = false;
    b.generation = ++g_lastGeneration;
  }
}

void TextureCache::SetSearchPath(const char* folder) { SetFolder(g_searchPath, folder); }
void TextureCache::SetSearchPath2(const char* folder) { SetFolder(g_searchPath2, folder); }
const std::string& TextureCache::SearchPath() { return g_searchPath; }
const std::string& TextureCache::SearchPath2() { return g_searchPath2; }

size_t TextureCache::Count(int bucket) const { return buckets_[ClampBucket(bucket)].list.Count(); }
bool TextureCache::Sorted(int bucket) const { return buckets_[ClampBucket(bucket)].sorted; }
NodeList<DeviceTexture>& TextureCache::Bucket(int bucket) { return buckets_[ClampBucket(bucket)].list; }

// Expects a bucket already clamped by the caller. The comparison ignores case, so two spellings of
// one path share a texture.
DeviceTexture* TextureCache::Find(int bucket, const std::string& name) {
  NodeList<DeviceTexture>& list = buckets_[bucket].list;
  // Oldest first: new textures go to the front.
  for (ListNode* n = list.LastNode(); n != list.End(); n = n->prev) {
    auto* t = static_cast<DeviceTexture*>(n->item);
    if (!strcasecmp(t->name.c_str(), name.c_str())) return t;
  }
  return nullptr;
}

DeviceTexture* TextureCache::Insert(int bucket, const std::string& path, uint32_t flags) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer) FatalError("Cannot find texture %s", path.c_str());
  DeviceTexture* t = renderer->CreateTexture(path.c_str(), flags);
  buckets_[bucket].list.PushFront(t);
  // The newcomer sits at the front, out of name order, so the next LoadNext has to sort again.
  buckets_[bucket].sorted = false;
  return t;
}

DeviceTexture* TextureCache::GetTexture(const char* name, int bucket, uint32_t creationFlags) {
  bucket = ClampBucket(bucket);
  const std::string file = GetFileName(name ? name : "", true);
  // The first folder wins outright: a cached texture or a file there ends the search before the
  // second folder is looked at. A texture already cached keeps the flags it was created with,
  // whatever creationFlags says now. When only the ".dds" twin exists, the record still carries
  // the name that was asked for.
  for (const std::string* folder : {&g_searchPath, &g_searchPath2}) {
    if (folder->empty()) continue;
    const std::string candidate = *folder + file;
    if (DeviceTexture* t = Find(bucket, candidate)) return t;
    if (TextureFileExists(candidate.c_str())) return Insert(bucket, candidate, creationFlags);
  }
  const std::string whole = Lower(name ? name : "", kMaxPath);
  if (DeviceTexture* t = Find(bucket, whole)) return t;
  if (!TextureFileExists(whole.c_str())) FatalError("Cannot find texture %s", whole.c_str());
  return Insert(bucket, whole, creationFlags);
}

void TextureCache::Sort(int bucket) {
  NodeList<DeviceTexture>& list = buckets_[bucket].list;
  std::vector<DeviceTexture*> textures;
  for (DeviceTexture* t : list) textures.push_back(t);
  // A bucket larger than the sort takes is loaded in list order past it.
  const size_t sorted = std::min(textures.size(), kMaxSorted);
  auto upper = [](const String& s) {
    std::string u(s.c_str());
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  // Upper-casing decides where characters between the two letter ranges go: "ab" sorts before
  // "a_1", because 'B' is 66 and '_' is 95, whereas in lower case 'b' is 98 and would come after.
  std::stable_sort(textures.begin(), textures.begin() + ptrdiff_t(sorted),
                   [&](DeviceTexture* a, DeviceTexture* b) {
                     const std::string ua = upper(a->name), ub = upper(b->name);
                     // Byte by byte as unsigned characters, a prefix first.
                     return std::lexicographical_compare(
                         ua.begin(), ua.end(), ub.begin(), ub.end(),
                         [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
                   });
  list.Clear();
  for (DeviceTexture* t : textures) list.PushBack(t);
  buckets_[bucket].sorted = true;
}

int TextureCache::LoadNext(int bucket) {
  bucket = ClampBucket(bucket);
  if (!buckets_[bucket].sorted) Sort(bucket);
  for (DeviceTexture* t : buckets_[bucket].list) {
    // The attempted bit decides, not whether a load succeeded. Without a current renderer the loop
    // still stops at this texture, leaving it for a later call.
    if (t->state & kTexStateAttempted) continue;
    if (Renderer* renderer = CurrentRenderer()) renderer->LoadTexture(t, t->name.c_str(), t->flags);
    break;
  }
  return 0;
}

void TextureCache::ReleaseBucket(int bucket) {
  bucket = ClampBucket(bucket);
  NodeList<DeviceTexture>& list = buckets_[bucket].list;
  while (!list.Empty()) {
    // The node leaves the list before the reference is dropped, so the list never holds a pointer
    // to a destroyed texture.
    auto* t = static_cast<DeviceTexture*>(list.Remove(list.FirstNode()));
    t->Release();
  }
  buckets_[bucket].sorted = false;
  buckets_[bucket].generation = ++g_lastGeneration;
}

uint32_t TextureCache::Generation(int bucket) const { return buckets_[ClampBucket(bucket)].generation; }

}  // namespace vv
