#pragma once
// An unordered map that keeps the nodes of erased entries and hands them to the next
// insertions, so that a map whose entries come and go (objects entering and leaving the
// view) stops allocating once it has held its largest set. Values inserted are fresh
// (value-initialised), as with std::unordered_map::try_emplace.
#include <cstddef>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace drev::engine {

template <typename K, typename V>
class RecyclingMap {
  using Map = std::unordered_map<K, V>;

 public:
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  std::pair<iterator, bool> try_emplace(const K& key) {
    if (auto it = map_.find(key); it != map_.end()) return {it, false};
    if (spare_.empty()) return map_.try_emplace(key);
    typename Map::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = key;
    node.mapped() = V{};
    return {map_.insert(std::move(node)).position, true};
  }
  V& operator[](const K& key) { return try_emplace(key).first->second; }
  iterator erase(iterator it) {
    iterator next = std::next(it);
    spare_.push_back(map_.extract(it));
    return next;
  }
  void clear() {
    while (!map_.empty()) erase(map_.begin());
  }

  iterator find(const K& key) { return map_.find(key); }
  const_iterator find(const K& key) const { return map_.find(key); }
  iterator begin() { return map_.begin(); }
  iterator end() { return map_.end(); }
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  size_t spare() const { return spare_.size(); }

 private:
  Map map_;
  std::vector<typename Map::node_type> spare_;
};

}  // namespace drev::engine
