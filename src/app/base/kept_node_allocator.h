#pragma once
// An allocator for node containers (std::unordered_map, std::map, std::list) that keeps the
// nodes its container frees and hands them to the container's next insertions, so that a
// container whose entries come and go (a voice per sound played, a record per animation
// change) stops allocating once it has held its largest set. Only single-object blocks are
// kept (the nodes); arrays (an unordered map's buckets) come from and go to operator new.
// The container's own guard covers the kept blocks: a copy of the container gets blocks of
// its own; moving or swapping whole containers takes the blocks along (a moved-from
// container shares them, under the same guard).
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace drev::engine {

// The blocks one container let go, in a few size classes (a node type or two).
class KeptBlocks {
 public:
  KeptBlocks() = default;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  ~KeptBlocks() {
    for (Class& c : classes_) {
      while (Free* f = c.head) {
        c.head = f->next;
        ::operator delete(f);
      }
    }
  }

  // A kept block of the size, or null.
  void* Take(size_t size) {
    for (Class& c : classes_) {
      if (c.size != size || !c.head) continue;
      Free* f = c.head;
      c.head = f->next;
      --c.count;
      return f;
    }
    return nullptr;
  }
  // Keeps the block; false when no class has room for its size (the caller frees it).
  bool Give(void* block, size_t size) {
    if (size < sizeof(Free)) return false;
    for (Class& c : classes_) {
      if (c.size == 0) c.size = size;
      if (c.size != size) continue;
      c.head = ::new (block) Free{c.head};
      ++c.count;
      return true;
    }
    return false;
  }
  size_t Count() const {
    size_t n = 0;
    for (const Class& c : classes_) n += c.count;
    return n;
  }

 private:
  struct Free {
    Free* next;
  };
  struct Class {
    size_t size = 0;
    Free* head = nullptr;
    size_t count = 0;
  };
  Class classes_[4];
};

template <class T>
class KeptNodeAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  KeptNodeAllocator() : blocks_(std::make_shared<KeptBlocks>()) {}
  // Declared so that a move copies: a moved-from container still has its blocks.
  KeptNodeAllocator(const KeptNodeAllocator&) noexcept = default;
  KeptNodeAllocator& operator=(const KeptNodeAllocator&) noexcept = default;
  template <class U>
  KeptNodeAllocator(const KeptNodeAllocator<U>& other) noexcept : blocks_(other.blocks_) {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned nodes are not kept");
    if (n == 1) {
      if (void* p = blocks_->Take(sizeof(T))) return static_cast<T*>(p);
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n == 1 && blocks_->Give(p, sizeof(T))) return;
    ::operator delete(p);
  }
  // A copied container keeps its own blocks (it may live under another guard).
  KeptNodeAllocator select_on_container_copy_construction() const { return KeptNodeAllocator(); }

  // Blocks kept and not yet handed out again.
  size_t KeptCount() const { return blocks_->Count(); }

  template <class U>
  bool operator==(const KeptNodeAllocator<U>& other) const noexcept {
    return blocks_ == other.blocks_;
  }

 private:
  template <class U>
  friend class KeptNodeAllocator;
  std::shared_ptr<KeptBlocks> blocks_;
};

// An unordered map whose erased entries' nodes are used again.
template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using KeptNodeMap = std::unordered_map<K, V, Hash, Eq, KeptNodeAllocator<std::pair<const K, V>>>;

// Makes the nodes and buckets of n entries of an empty map with integer keys now, so that
// its first n entries allocate nothing.
template <class K, class V, class Hash, class Eq>
void KeepRoomFor(std::unordered_map<K, V, Hash, Eq, KeptNodeAllocator<std::pair<const K, V>>>& map, size_t n) {
  static_assert(std::is_integral_v<K>, "stand-in keys are counted");
  if (!map.empty()) return;
  map.reserve(n);
  for (size_t i = 0; i < n; ++i) map.try_emplace(static_cast<K>(i));
  map.clear();
}

// Keeps nodes for at least n entries of a node-keeping map or set, made in a second one that
// hands them to the first one's kept nodes: the container itself is not touched (its order
// stays as it was). `key(i)` gives the stand-in keys, i below n. The second container takes
// the nodes already kept first, so it holds n entries for n to be kept once it goes (a top-up
// of a room partly used makes only what is missing).
template <class Container, class MakeKey>
void KeepNodesFor(Container& c, size_t n, MakeKey key) {
  if (c.get_allocator().KeptCount() >= n) return;
  Container maker(c.get_allocator());
  for (size_t i = 0; i < n; ++i) {
    if constexpr (requires { typename Container::mapped_type; })
      maker.try_emplace(key(i));
    else
      maker.insert(key(i));
  }
}

}  // namespace drev::engine
