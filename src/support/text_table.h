// A hash map from texts to small values, for the large name sets of a
// batch: slots of 8 bytes (a hash tag and where the entry is) in one flat
// array, and each entry (its value, its text, and a second text given when
// it was made) copied into one store, so that a look-up touches the slot
// and then one place of the store, and nothing is allocated per text. It
// grows as texts come; entries never move within the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tw {

template <class V>
class TextTable {
  static_assert(std::is_trivially_copyable_v<V> && alignof(V) <= 8 && sizeof(V) <= 8);

 public:
  // Where an entry is: valid for the table's whole life.
  using Ref = uint32_t;

  // `most`: about how many texts will come (room for them at once).
  explicit TextTable(size_t most = 0) {
    size_t cap = 16;
    while (cap * 2 < most * 3) cap *= 2;
    slots_.resize(cap);
    store_.reserve(most * 32 + kWord);
    store_.resize(kWord);  // no entry at 0
  }

  // The entry of `key`, made (with V{} and `extra`) when it is not there.
  Ref at(std::string_view key, std::string_view extra = {}) { return at(key, tag_of(key), extra); }

  // A key and the second text of its entry, should it be made.
  struct Key {
    std::string_view text;
    std::string_view extra;
    Key(std::string_view t = {}, std::string_view e = {}) : text(t), extra(e) {}  // NOLINT: a text is a key
  };
  // `at` of many keys in turn, `visit(i, ref)` for each, with the memory
  // each look-up will touch fetched a few keys ahead (a look-up in a large
  // table is a miss in the cache, and one key after the other waits for
  // each). `key_of(i)` is called once per key, in order, up to `kAhead`
  // keys before its visit; the text it gives must stay valid (and in place)
  // until then. A key without data (a default view) is not looked up: its
  // visit gets 0.
  static constexpr size_t kAhead = 16;
  template <class KeyOf, class Visit>
  void at_all(size_t count, KeyOf&& key_of, Visit&& visit) {
    constexpr size_t kNear = 8;
    Key keys[kAhead];
    uint32_t tags[kAhead];
    auto fetch_slot = [&](size_t i) {
      keys[i % kAhead] = key_of(i);
      if (!keys[i % kAhead].text.data()) return;
      tags[i % kAhead] = tag_of(keys[i % kAhead].text);
      __builtin_prefetch(&slots_[tags[i % kAhead] & (slots_.size() - 1)]);
    };
    auto fetch_entry = [&](size_t i) {
      // The entry the key most likely has: the first of its tag (its head
      // and the line after, where its texts go on).
      if (!keys[i % kAhead].text.data()) return;
      const uint32_t tag = tags[i % kAhead];
      const size_t mask = slots_.size() - 1;
      for (size_t j = tag & mask;; j = (j + 1) & mask) {
        const Slot& s = slots_[j];
        if (s.ref == 0) return;
        if (s.tag == tag) {
          __builtin_prefetch(at_word(s.ref));
          __builtin_prefetch(at_word(s.ref) + 64);
          return;
        }
      }
    };
    for (size_t i = 0; i < count && i < kAhead; ++i) fetch_slot(i);
    for (size_t i = 0; i < count && i < kNear; ++i) fetch_entry(i);
    for (size_t i = 0; i < count; ++i) {
      const Key key = keys[i % kAhead];
      const uint32_t tag = tags[i % kAhead];
      if (i + kNear < count) fetch_entry(i + kNear);
      visit(i, key.text.data() ? at(key.text, tag, key.extra) : Ref{0});
      if (i + kAhead < count) fetch_slot(i + kAhead);
    }
  }

  std::optional<Ref> find(std::string_view key) const {
    const Slot* s = const_cast<TextTable*>(this)->slot(key, tag_of(key));
    if (s->ref == 0) return std::nullopt;
    return s->ref;
  }
  V& operator[](Ref r) { return *std::launder(reinterpret_cast<V*>(at_word(r))); }
  const V& operator[](Ref r) const { return *std::launder(reinterpret_cast<const V*>(at_word(r))); }
  // The second text the entry was made with.
  std::string_view extra(Ref r) const {
    const std::byte* e = at_word(r);
    uint32_t len[2];
    std::memcpy(len, e + kWord, sizeof len);
    return {reinterpret_cast<const char*>(e + kHead + len[0]), len[1]};
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint32_t tag = 0;
    Ref ref = 0;  // 0: free
  };
  // Each entry in the store, in 8-byte words: its value, the lengths of its
  // two texts, the texts. A reference is the number of its first word.
  static constexpr size_t kWord = 8;
  static constexpr size_t kHead = 2 * kWord;
  std::byte* at_word(Ref r) { return store_.data() + size_t{r} * kWord; }
  const std::byte* at_word(Ref r) const { return store_.data() + size_t{r} * kWord; }

  static uint64_t mix(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  }
  Ref at(std::string_view key, uint32_t tag, std::string_view extra) {
    Slot* s = slot(key, tag);
    if (s->ref != 0) return s->ref;
    if ((count_ + 1) * 3 > slots_.size() * 2) {
      grow();
      s = slot(key, tag);
    }
    ++count_;
    *s = Slot{tag, add(key, extra)};
    return s->ref;
  }
  static uint32_t tag_of(std::string_view key) {
    uint64_t h = 0x9e3779b97f4a7c15ull ^ key.size();
    const char* p = key.data();
    size_t n = key.size();
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0x9e3779b97f4a7c15ull;
      h ^= h >> 29;
    }
    if (n > 0) {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    }
    return static_cast<uint32_t>(mix(h));
  }
  std::string_view text(Ref r) const {
    const std::byte* e = at_word(r);
    uint32_t len;
    std::memcpy(&len, e + kWord, sizeof len);
    return {reinterpret_cast<const char*>(e + kHead), len};
  }
  // The slot of `key`: its own, or the free one where it would go.
  Slot* slot(std::string_view key, uint32_t tag) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.ref == 0 || (s.tag == tag && text(s.ref) == key)) return &s;
    }
  }
  Ref add(std::string_view key, std::string_view extra) {
    const size_t at = store_.size();
    const size_t bytes = key.size() + extra.size();
    store_.resize(at + kHead + (bytes + kWord - 1) / kWord * kWord);
    std::byte* e = store_.data() + at;
    ::new (e) V{};
    const uint32_t len[2] = {static_cast<uint32_t>(key.size()), static_cast<uint32_t>(extra.size())};
    std::memcpy(e + kWord, len, sizeof len);
    if (!key.empty()) std::memcpy(e + kHead, key.data(), key.size());
    if (!extra.empty()) std::memcpy(e + kHead + key.size(), extra.data(), extra.size());
    return static_cast<Ref>(at / kWord);
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.ref == 0) continue;
      size_t i = s.tag & mask;
      while (slots_[i].ref != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::byte> store_;  // from operator new: aligned for any V
  size_t count_ = 0;
};

}  // namespace tw
