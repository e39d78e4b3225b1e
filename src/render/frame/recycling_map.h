#pragma once
// An unordered map (and set) that keeps the nodes of erased entries and hands them to the
// next insertions, so that a map whose entries come and go (objects entering and leaving
// the view, a list rebuilt every frame) stops allocating once it has held its largest set.
// Values inserted are fresh (value-initialised), as with std::unordered_map::try_emplace;
// a value type with ResetForReuse() is reset with it instead, keeping its storage.
// reserve(n) makes the buckets and nodes of n entries ahead, so that a set that grows in
// play up to that size allocates nothing either; erasing never allocates.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace drev::engine {

template <typename K, typename V, typename Hash = std::hash<K>>
class RecyclingMap {
  using Map = std::unordered_map<K, V, Hash>;

 public:
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  std::pair<iterator, bool> try_emplace(const K& key) {
    if (auto it = map_.find(key); it != map_.end()) return {it, false};
    if (spare_.empty()) {
      KeepRoomFor(map_.size() + 1);
      return map_.try_emplace(key);
    }
    typename Map::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = key;
    if constexpr (requires(V& v) { v.ResetForReuse(); }) {
      node.mapped().ResetForReuse();  // as fresh, its own storage kept
    } else {
      node.mapped() = V{};
    }
    return {map_.insert(std::move(node)).position, true};
  }
  // As std::unordered_map::emplace: an existing entry keeps its value.
  std::pair<iterator, bool> emplace(const K& key, const V& value) {
    auto r = try_emplace(key);
    if (r.second) r.first->second = value;
    return r;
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
  size_t bucket_count() const { return map_.bucket_count(); }

  // Buckets and nodes for n entries in all.
  void reserve(size_t n) {
    if (n > map_.bucket_count() * map_.max_load_factor()) map_.reserve(n);  // never fewer buckets
    KeepRoomFor(n);
    Map maker;
    while (map_.size() + spare_.size() < n) {
      maker.try_emplace(K{});
      spare_.push_back(maker.extract(maker.begin()));
    }
  }

 private:
  // Room in the spare list for every node there is, so that erasing never grows it.
  void KeepRoomFor(size_t nodes) {
    if (spare_.capacity() < nodes) spare_.reserve(std::max(nodes, 2 * spare_.capacity()));
  }

  Map map_;
  std::vector<typename Map::node_type> spare_;
};

template <typename K, typename Hash = std::hash<K>>
class RecyclingSet {
  using Set = std::unordered_set<K, Hash>;

 public:
  using iterator = typename Set::iterator;
  using const_iterator = typename Set::const_iterator;

  RecyclingSet() = default;
  RecyclingSet(std::initializer_list<K> keys) { insert(keys.begin(), keys.end()); }

  std::pair<iterator, bool> insert(const K& key) {
    if (auto it = set_.find(key); it != set_.end()) return {it, false};
    if (spare_.empty()) {
      KeepRoomFor(set_.size() + 1);
      return set_.insert(key);
    }
    typename Set::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.value() = key;
    return {set_.insert(std::move(node)).position, true};
  }
  template <typename It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }
  void clear() {
    while (!set_.empty()) spare_.push_back(set_.extract(set_.begin()));
  }

  size_t count(const K& key) const { return set_.count(key); }
  const_iterator find(const K& key) const { return set_.find(key); }
  const_iterator begin() const { return set_.begin(); }
  const_iterator end() const { return set_.end(); }
  size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }

  // Buckets and nodes for n keys in all.
  void reserve(size_t n) {
    if (n > set_.bucket_count() * set_.max_load_factor()) set_.reserve(n);
    KeepRoomFor(n);
    Set maker;
    while (set_.size() + spare_.size() < n) {
      maker.insert(K{});
      spare_.push_back(maker.extract(maker.begin()));
    }
  }

 private:
  void KeepRoomFor(size_t nodes) {
    if (spare_.capacity() < nodes) spare_.reserve(std::max(nodes, 2 * spare_.capacity()));
  }

  Set set_;
  std::vector<typename Set::node_type> spare_;
};

}  // namespace drev::engine
