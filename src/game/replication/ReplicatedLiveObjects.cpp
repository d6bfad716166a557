/*
 * One process-wide map from serial to object, guarded by a mutex that Add, Remove and Find each
 * hold while they touch it. Serials count up from 1, so 0 finds nothing, and neither does a
 * removed serial.
 */
#include "game/replication/ReplicatedLiveObjects.h"

#include <mutex>
#include <unordered_map>

namespace vv {

namespace {

struct Live {
  std::mutex lock;
  std::unordered_map<uint64_t, ReplicatedObject*> objects;
  uint64_t next = 1;
};

Live& Table() {
  // Built on first use, so an object constructed during static initialisation elsewhere can
  // register already.
  static Live live;
  return live;
}

}  // namespace

uint64_t ReplicatedLiveObjects::Add(ReplicatedObject* object) {
  Live& live = Table();
  std::lock_guard<std::mutex> hold(live.lock);
  const uint64_t serial = live.next++;
  live.objects.emplace(serial, object);
  return serial;
}

void ReplicatedLiveObjects::Remove(uint64_t serial) {
  Live& live = Table();
  std::lock_guard<std::mutex> hold(live.lock);
  live.objects.erase(serial);
}

ReplicatedObject* ReplicatedLiveObjects::Find(uint64_t serial) {
  Live& live = Table();
  std::lock_guard<std::mutex> hold(live.lock);
  auto it = live.objects.find(serial);
  return it == live.objects.end() ? nullptr : it->second;
}

}  // namespace vv
