/*
 * Keeps a set of item pointers in a circular linked list around a sentinel, with one mutex held
 * through each public operation. Nodes are allocated in blocks and go back to a free list on
 * removal, so their memory is released only with the list itself. The items are not owned.
 */
#include "online/LockedList.h"

#include "core/FatalError.h"

namespace vv {

LockedList::LockedList(int32_t nodesPerBlock) : nodesPerBlock_(nodesPerBlock) {}

LockedList::~LockedList() {
  while (blocks_) {
    Block* next = blocks_->next;
    delete[] blocks_->nodes;
    delete blocks_;
    blocks_ = next;
  }
}

LockedList::Node* LockedList::FindLocked(void* item) {
  for (Node* node = sentinel_.next; node != &sentinel_; node = node->next)
    if (node->item == item) return node;
  return nullptr;
}

LockedList::Node* LockedList::TakeFreeLocked() {
  if (!freeNodes_) {
    if (nodesPerBlock_ <= 0) FatalError("failed to allocate listnodes!");
    auto* block = new Block{blocks_, new Node[static_cast<size_t>(nodesPerBlock_)]};
    blocks_ = block;
    ++blockCount_;
    // Each node is pushed on the front, so a block of three is handed out as 2, 1, 0.
    for (int32_t i = 0; i < nodesPerBlock_; ++i) {
      block->nodes[i].next = freeNodes_;
      freeNodes_ = &block->nodes[i];
    }
  }
  Node* node = freeNodes_;
  freeNodes_ = node->next;
  return node;
}

void LockedList::Add(void* item) {
  std::lock_guard<std::mutex> hold(lock_);
  // An item is held at most once, so a single Remove is enough.
  if (FindLocked(item)) return;
  Node* node = TakeFreeLocked();
  node->item = item;
  node->previous = sentinel_.previous;
  node->next = &sentinel_;
  sentinel_.previous->next = node;
  sentinel_.previous = node;
  ++count_;
}

void LockedList::Remove(void* item) {
  std::lock_guard<std::mutex> hold(lock_);
  Node* node = FindLocked(item);
  if (!node) return;
  node->previous->next = node->next;
  node->next->previous = node->previous;
  node->item = nullptr;
  node->next = freeNodes_;
  freeNodes_ = node;
  --count_;
}

bool LockedList::Contains(void* item) {
  std::lock_guard<std::mutex> hold(lock_);
  return FindLocked(item) != nullptr;
}

int32_t LockedList::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

int32_t LockedList::Blocks() {
  std::lock_guard<std::mutex> hold(lock_);
  return blockCount_;
}

// The lock is held while visit runs, so visit must not call this list's methods. In return, Remove
// waits for the walk to end, which HttpClient's destructor relies on.
void LockedList::ForEach(const std::function<void(void*)>& visit) {
  std::lock_guard<std::mutex> hold(lock_);
  for (Node* node = sentinel_.next; node != &sentinel_;) {
    Node* next = node->next;
    visit(node->item);
    node = next;
  }
}

}  // namespace vv
