#pragma once

#include <cstddef>
#include <iterator>

#include "core/ObjectPool.h"

namespace vv {

// A node of the program's lists: {next, previous, item}.
struct ListNode {
  ListNode* next;
  ListNode* prev;
  void* item;
};

// The one pool every list node comes from: 8,192 nodes, and running out of
// them is fatal ("Out of poolmememory!"). Main thread only.
ObjectPool& ListNodePool();
inline constexpr size_t kListNodePoolSize = 8192;

// A circular doubly linked list of item pointers whose header is its own
// sentinel: an empty list's first and last are the header itself. Lists
// never touch the general heap once the node pool's block exists.
class NodeListBase {
 public:
  NodeListBase() { head_.next = head_.prev = &head_; head_.item = nullptr; }
  ~NodeListBase() { Clear(); }
  NodeListBase(const NodeListBase&) = delete;
  NodeListBase& operator=(const NodeListBase&) = delete;
  NodeListBase(NodeListBase&& other) noexcept : NodeListBase() { Swap(other); }
  NodeListBase& operator=(NodeListBase&& other) noexcept {
    Clear();
    Swap(other);
    return *this;
  }

  size_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }

  // The header: the node before the first and after the last.
  ListNode* End() { return &head_; }
  const ListNode* End() const { return &head_; }
  ListNode* FirstNode() { return head_.next; }
  ListNode* LastNode() { return head_.prev; }

  ListNode* InsertBefore(ListNode* position, void* item);
  ListNode* InsertAfter(ListNode* position, void* item) { return InsertBefore(position->next, item); }
  ListNode* PushBack(void* item) { return InsertBefore(&head_, item); }
  ListNode* PushFront(void* item) { return InsertBefore(head_.next, item); }
  // Unlinks the node and gives it back to the pool; returns its item.
  void* Remove(ListNode* node);
  // Removes the first node holding the item; false if there is none.
  bool RemoveItem(const void* item);
  ListNode* Find(const void* item);
  // Gives every node back to the pool and leaves the list empty.
  void Clear();
  void Swap(NodeListBase& other) noexcept;

 private:
  ListNode head_;
  size_t count_ = 0;
};

// The typed face of NodeListBase: a list of T pointers.
template <class T>
class NodeList : public NodeListBase {
 public:
  class iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T**;
    using reference = T*;

    iterator() = default;
    explicit iterator(ListNode* node) : node_(node) {}
    T* operator*() const { return static_cast<T*>(node_->item); }
    iterator& operator++() { node_ = node_->next; return *this; }
    iterator operator++(int) { iterator old = *this; node_ = node_->next; return old; }
    iterator& operator--() { node_ = node_->prev; return *this; }
    iterator operator--(int) { iterator old = *this; node_ = node_->prev; return old; }
    bool operator==(const iterator& other) const { return node_ == other.node_; }
    ListNode* node() const { return node_; }

   private:
    ListNode* node_ = nullptr;
  };

  iterator begin() { return iterator(FirstNode()); }
  iterator end() { return iterator(End()); }

  ListNode* PushBack(T* item) { return NodeListBase::PushBack(item); }
  ListNode* PushFront(T* item) { return NodeListBase::PushFront(item); }
  T* First() { return Empty() ? nullptr : static_cast<T*>(FirstNode()->item); }
  T* Last() { return Empty() ? nullptr : static_cast<T*>(LastNode()->item); }
  T* PopFront() { return Empty() ? nullptr : static_cast<T*>(Remove(FirstNode())); }
  T* PopBack() { return Empty() ? nullptr : static_cast<T*>(Remove(LastNode())); }
};

}  // namespace vv
