/*
 * Add takes one reference for the hub on each object it registers, and the hub's destructor gives
 * it back; FindById takes none.
 */
#include "net/LoopbackReplication.h"

namespace vv {

ReplicationHub::~ReplicationHub() {
  std::map<uint16_t, ReplicatedObject*> held;
  // Emptied before the releases, so that an object's destructor looking into the hub meets no
  // released entry.
  held.swap(objects);
  for (auto& [id, object] : held) object->Release();
}

uint16_t LoopbackReplication::Add(ReplicatedObject& object, uint16_t id) {
  if (!enabled || object.id != ReplicatedObject::kUnregistered) return ReplicatedObject::kUnregistered;
  // With 1 and 3 in use the search gives 2.
  if (id == kNextFreeId) {
    // The lowest id above those in use; 0xFFFE and 0xFFFF name none.
    id = 1;
    while (hub_.objects.count(id) && id < ReplicatedHandle::kNone) ++id;
  }
  // A search that reached kNone found no free id and is refused here.
  if (id >= ReplicatedHandle::kNone || hub_.objects.count(id)) return ReplicatedObject::kUnregistered;
  object.id = id;
  object.AddRef();
  hub_.objects[id] = &object;
  const uint16_t type = object.TypeCode();
  hub_.announced.push_back({ReplicationHub::kCreationMessage, ReplicationHub::kCreateOperation, registryByte_,
                            uint8_t(id >> 8), uint8_t(id), uint8_t(type >> 8), uint8_t(type)});
  return id;
}

ReplicatedObject* LoopbackReplication::FindById(uint16_t id) {
  if (!enabled) return nullptr;
  const auto found = hub_.objects.find(id);
  return found == hub_.objects.end() ? nullptr : found->second;
}

}  // namespace vv
