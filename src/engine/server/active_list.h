#pragma once
// The engine server's list of live game objects in creation order. Entries are linked
// through a table indexed by slot, so appending, finding, unlinking and "the entry
// after this one" cost no allocation and no search.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/server/interface/kr_types.h"

class BaseClass;

namespace drev::compat {

struct ActiveObject {
  BaseClass* object = nullptr;
  const ServerClassRecord* classRecord = nullptr;
  ObjectHandle handle = 0;
  uint8_t isAI = 0;
  uint8_t isPlayer = 0;
  uint8_t awake = 1;
  uint8_t isCharacter = 0;
  uint8_t isBody = 0;
  uint8_t isCamera = 0;
};

class ActiveList {
  struct Node {
    ActiveObject entry;
    uint16_t prev = 0;  // slot index; 0 = none
    uint16_t next = 0;
    bool linked = false;
  };

 public:
  class const_iterator {
   public:
    const_iterator(const Node* nodes, uint16_t at) : nodes_(nodes), at_(at) {}
    const ActiveObject& operator*() const { return nodes_[at_].entry; }
    const ActiveObject* operator->() const { return &nodes_[at_].entry; }
    const_iterator& operator++() {
      at_ = nodes_[at_].next;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }
    bool operator!=(const const_iterator& o) const { return at_ != o.at_; }

   private:
    const Node* nodes_;
    uint16_t at_;
  };

  ActiveList() : nodes_(new Node[65536]()) {}

  void Append(const ActiveObject& entry) {
    uint16_t i = HandleIndex(entry.handle);
    if (i == 0) return;
    // A slot still listed under an older handle was freed behind the list's back; drop
    // that entry so the links stay whole.
    if (nodes_[i].linked) Remove(nodes_[i].entry.handle, nullptr);
    Node& n = nodes_[i];
    n.entry = entry;
    n.prev = tail_;
    n.next = 0;
    n.linked = true;
    if (tail_) nodes_[tail_].next = i;
    else head_ = i;
    tail_ = i;
    ++size_;
  }
  ActiveObject* Find(ObjectHandle handle) {
    uint16_t i = HandleIndex(handle);
    Node& n = nodes_[i];
    return i && n.linked && n.entry.handle == handle ? &n.entry : nullptr;
  }
  const ActiveObject* Find(ObjectHandle handle) const { return const_cast<ActiveList*>(this)->Find(handle); }
  // Asks for the handle's entry to be brought into the cache.
  void Prefetch(ObjectHandle handle) const { __builtin_prefetch(&nodes_[HandleIndex(handle)]); }
  // Unlinks the entry of the handle into out; false when it is not in the list.
  bool Remove(ObjectHandle handle, ActiveObject* out) {
    if (!Find(handle)) return false;
    uint16_t i = HandleIndex(handle);
    Node& n = nodes_[i];
    if (out) *out = n.entry;
    if (n.prev) nodes_[n.prev].next = n.next;
    else head_ = n.next;
    if (n.next) nodes_[n.next].prev = n.prev;
    else tail_ = n.prev;
    n = Node{};
    --size_;
    return true;
  }
  // The handle after the given one; 0 at the end or for a handle not in the list.
  ObjectHandle Next(ObjectHandle handle) const {
    if (!Find(handle)) return 0;
    uint16_t next = nodes_[HandleIndex(handle)].next;
    return next ? nodes_[next].entry.handle : 0;
  }
  // Empties the list, handing back its entries in order.
  std::vector<ActiveObject> TakeAll() {
    std::vector<ActiveObject> out;
    out.reserve(size_);
    for (uint16_t i = head_; i;) {
      out.push_back(nodes_[i].entry);
      uint16_t next = nodes_[i].next;
      nodes_[i] = Node{};
      i = next;
    }
    head_ = tail_ = 0;
    size_ = 0;
    return out;
  }
  const ActiveObject& front() const { return nodes_[head_].entry; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return const_iterator(nodes_.get(), head_); }
  const_iterator end() const { return const_iterator(nodes_.get(), 0); }

 private:
  std::unique_ptr<Node[]> nodes_;
  uint16_t head_ = 0;
  uint16_t tail_ = 0;
  size_t size_ = 0;
};

}  // namespace drev::compat
