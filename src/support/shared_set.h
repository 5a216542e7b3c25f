// A small set of keys shared by every thread, for what a process learns
// once and keeps (a file system that refused a way of writing): few keys,
// so a plain vector under a lock.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace tw {

template <class Key>
class SharedSet {
 public:
  bool contains(const Key& k) const {
    std::lock_guard g(m_);
    return std::find(keys_.begin(), keys_.end(), k) != keys_.end();
  }
  void insert(const Key& k) {
    std::lock_guard g(m_);
    if (std::find(keys_.begin(), keys_.end(), k) == keys_.end()) keys_.push_back(k);
  }

 private:
  mutable std::mutex m_;
  std::vector<Key> keys_;
};

}  // namespace tw
