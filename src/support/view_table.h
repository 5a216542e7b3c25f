// A hash map over texts that live elsewhere (the caller keeps them alive and
// in place), in one flat allocation: for the large name sets of a batch,
// where a node per name costs more than the work, and where the slots are
// touched at random, so their size is most of the cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tw {

template <class V>
class ViewTable {
 public:
  // `most`: an upper bound of the distinct keys; at most two thirds of the
  // slots fill.
  explicit ViewTable(size_t most) {
    size_t cap = 16;
    while (2 * cap < 3 * most) cap *= 2;
    slots_.resize(cap);
  }
  // The key's value, a fresh V{} when the key was not there.
  V& at(std::string_view key) {
    const uint32_t h = hash_of(key);
    Slot& s = slot(key, h);
    if (s.hash == 0) s = Slot{key.data(), static_cast<uint32_t>(key.size()), h, V{}};
    return s.value;
  }
  V* find(std::string_view key) {
    Slot& s = slot(key, hash_of(key));
    return s.hash != 0 ? &s.value : nullptr;
  }

 private:
  struct Slot {
    const char* data = nullptr;
    uint32_t size = 0;
    uint32_t hash = 0;  // 0: the slot is free (a key's hash is never 0)
    V value{};
  };
  static uint32_t hash_of(std::string_view key) {
    const size_t h = std::hash<std::string_view>{}(key);
    return static_cast<uint32_t>(h ^ (h >> 32)) | 1u;
  }
  Slot& slot(std::string_view key, uint32_t h) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = (h >> 1) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.hash == 0 || (s.hash == h && std::string_view(s.data, s.size) == key)) return s;
    }
  }
  std::vector<Slot> slots_;
};

}  // namespace tw
