// A map that iterates in insertion order: the container for every name-keyed table whose order
// can reach a result (nets, pads, padstacks, net classes), so that the same design routes the same
// way on every run and machine.
//
// Inserting an existing key replaces its value in place (the key keeps its first position).
// Lookups are O(1) through a hash index; iteration walks a vector of (key, value) pairs.
// Not thread-safe for concurrent writes; a plain value type, copied deeply.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

template <typename K, typename V, typename Hash = std::hash<K>>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // Inserts or replaces; returns a reference to the stored value. `key` must not refer into
  // `value` (the value is moved in before the key is read).
  V& insert_or_assign(const K& key, V value) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) {
      entries_.emplace_back(key, std::move(value));
      return entries_.back().second;
    }
    entries_[it->second].second = std::move(value);
    return entries_[it->second].second;
  }

  // The value under `key`, default-constructed and appended when absent.
  V& operator[](const K& key) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) entries_.emplace_back(key, V{});
    return entries_[it->second].second;
  }

  V* find(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const V* find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(const K& key) const { return index_.contains(key); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<value_type> entries_;
  std::unordered_map<K, std::size_t, Hash> index_;
};

}  // namespace corvane
