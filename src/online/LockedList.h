#pragma once

// A locked list of items: a doubly linked ring of nodes with a sentinel,
// nodes taken from blocks allocated a block at a time and kept for reuse
// until the list itself ends. Every operation holds the list's own lock, so
// a worker may walk it while owners join and leave.

#include <cstdint>
#include <functional>
#include <mutex>

namespace vv {

class LockedList {
 public:
  explicit LockedList(int32_t nodesPerBlock);
  ~LockedList();
  LockedList(const LockedList&) = delete;
  LockedList& operator=(const LockedList&) = delete;

  // Nothing when the item is already held.
  void Add(void* item);
  // Unlinks the first node holding the item; nothing when absent.
  void Remove(void* item);
  bool Contains(void* item);
  int32_t Count();
  int32_t Blocks();
  // Calls visit for each item in the order added, holding the lock: an
  // item cannot leave while it is visited.
  void ForEach(const std::function<void(void*)>& visit);

 private:
  struct Node {
    Node* previous;
    Node* next;
    void* item;
  };
  struct Block {
    Block* next;
    Node* nodes;
  };
  Node* FindLocked(void* item);
  Node* TakeFreeLocked();

  std::mutex lock_;
  Node sentinel_{&sentinel_, &sentinel_, nullptr};
  int32_t count_ = 0;
  Node* freeNodes_ = nullptr;
  Block* blocks_ = nullptr;
  int32_t blockCount_ = 0;
  int32_t nodesPerBlock_;
};

}  // namespace vv
