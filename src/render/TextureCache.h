#pragma once

// Device textures by file name: a name is resolved against two search
// folders, each texture is created once (not loaded) through the current
// renderer and kept in one of 16 buckets, so that a loading screen can load
// a bucket's textures one by one in name order and a mode change can
// release a whole bucket. The program's cache is program-wide (RefCounted),
// held by the application from its start to its shutdown.

#include <cstdint>
#include <string>

#include "core/NodeList.h"
#include "core/RefCounted.h"

namespace vv {

class DeviceTexture;

inline constexpr int kTextureBuckets = 16;

class TextureCache : public RefCounted<TextureCache> {
 public:
  TextureCache() { Init(); }
  ~TextureCache() { Clear(); }
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // Sixteen empty buckets; both search folders empty.
  void Init();
  // Forgets every texture without dropping references.
  void Clear();
  // Folders (at most 260 characters) stored in lower case with a '/'
  // appended unless they end in '/' or '\'; null or empty clears.
  static void SetSearchPath(const char* folder);
  static void SetSearchPath2(const char* folder);
  static const std::string& SearchPath();
  static const std::string& SearchPath2();

  // The texture of the name in the bucket, created (not loaded) when new.
  // Never null: a name found nowhere is fatal "Cannot find texture %s".
  DeviceTexture* GetTexture(const char* name, int bucket, uint32_t creationFlags);
  // Loads the first texture of the bucket in name order that is not loaded
  // yet (at most one per call). Returns 0.
  int LoadNext(int bucket);
  // Drops one reference of each texture of the bucket and empties it.
  void ReleaseBucket(int bucket);
  // Counts the releases of the bucket, so that holders of its textures can
  // tell their pointers went stale.
  uint32_t Generation(int bucket) const;

  size_t Count(int bucket) const;
  bool Sorted(int bucket) const;
  // The bucket's textures, first to last.
  NodeList<DeviceTexture>& Bucket(int bucket);

 private:
  DeviceTexture* Find(int bucket, const std::string& name);
  DeviceTexture* Insert(int bucket, const std::string& path, uint32_t flags);
  void Sort(int bucket);

  struct BucketData {
    NodeList<DeviceTexture> list;
    int word = 0;
    bool sorted = false;
    uint32_t generation = 0;
  };
  BucketData buckets_[kTextureBuckets];
};

// The file, or its ".dds" twin (the last three characters replaced), exists.
bool TextureFileExists(const char* path);

}  // namespace vv
