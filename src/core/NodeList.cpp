#include "core/NodeList.h"

#include <utility>

namespace vv {

ObjectPool& ListNodePool() {
  // Never destroyed: lists in static objects may be cleared after main.
  static ObjectPool* pool =
      new ObjectPool(sizeof(ListNode), kListNodePoolSize, ObjectPool::kOneBlockFatal);
  return *pool;
}

ListNode* NodeListBase::InsertBefore(ListNode* position, void* item) {
  auto* node = static_cast<ListNode*>(ListNodePool().Alloc());
  node->item = item;
  node->next = position;
  node->prev = position->prev;
  position->prev->next = node;
  position->prev = node;
  ++count_;
  return node;
}

void* NodeListBase::Remove(ListNode* node) {
  void* item = node->item;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  --count_;
  ListNodePool().Free(node);
  return item;
}

ListNode* NodeListBase::Find(const void* item) {
  for (ListNode* n = head_.next; n != &head_; n = n->next)
    if (n->item == item) return n;
  return nullptr;
}

bool NodeListBase::RemoveItem(const void* item) {
  ListNode* node = Find(item);
  if (!node) return false;
  Remove(node);
  return true;
}

void NodeListBase::Clear() {
  if (count_ == 0) return;
  ObjectPool& pool = ListNodePool();
  for (ListNode* n = head_.next; n != &head_;) {
    ListNode* next = n->next;
    pool.Free(n);
    n = next;
  }
  head_.next = head_.prev = &head_;
  count_ = 0;
}

void NodeListBase::Swap(NodeListBase& other) noexcept {
  // The header is the sentinel, so the neighbours of each header must be
  // pointed at the other one after the swap.
  std::swap(head_.next, other.head_.next);
  std::swap(head_.prev, other.head_.prev);
  std::swap(count_, other.count_);
  for (NodeListBase* list : {this, &other}) {
    if (list->count_ == 0) {
      list->head_.next = list->head_.prev = &list->head_;
    } else {
      list->head_.next->prev = &list->head_;
      list->head_.prev->next = &list->head_;
    }
  }
}

}  // namespace vv
