/*
 * Checks, repairs, walks and case-maps UTF-8 held in plain byte strings. The checks rest on one
 * strict decoder step, which valid_utf8, the lossy conversion, next_code_point and the case
 * mapping consult for non-ASCII bytes; ASCII is passed over first, in places eight bytes at a
 * time. Case mapping goes through ICU on valid runs, with a case map kept per thread, while
 * invalid bytes are copied around it. Trimming and capitalizing are built on next_code_point,
 * which moves forward even over bad input, so their loops end.
 */
#include "support/text.h"

#include <cstring>
#include <memory>

#include <unicode/casemap.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace tw::text {

// Reads s[i] without a check, so i must be below s.size(). The bytes E2 82 AC give 0x2, then 0x82,
// then 0x20AC, and the result is 3.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  uint32_t min;
  // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so these lead
  // bytes are refused along with stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  uint32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = b(i + k);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Well-formed bits are not enough: E0 80 80 decodes to 0, below the 0x800 that three bytes must
  // reach, and ED A0 80 decodes to the surrogate U+D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

namespace {

// Multiplying this by a byte value repeats that value in all eight bytes of a word.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The caller makes sure that i + 8 is within s. The copy allows any alignment.
uint64_t word_at(std::string_view s, size_t i) {
  uint64_t w;
  std::memcpy(&w, s.data() + i, sizeof w);
  return w;
}

}  // namespace

size_t plain_json_end(std::string_view s, size_t i) {
  // A byte of the word is special when it is below 0x20 (the subtraction
  // borrows into its high bit), equals '"' or '\\' (its XOR is zero), or
  // has its own high bit set.
  for (; i + 8 <= s.size(); i += 8) {
    const uint64_t w = word_at(s, i);
    const uint64_t quote = w ^ (kOnes * '"'), slash = w ^ (kOnes * '\\');
    // A borrow can spill into the neighbouring byte and flag it too, but only when a really
    // special byte caused it. The word's yes or no is therefore exact, while the position of the
    // flag is not.
    const uint64_t special = ((w - kOnes * 0x20) | (quote - kOnes) | (slash - kOnes)) & ~w & kHighs;
    if ((special | (w & kHighs)) != 0) break;
  }
  // Finds the exact stopping place inside the word that ended the loop above, and handles a tail
  // shorter than eight bytes.
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // i stands at the start of a sequence here, so skipping a word of pure ASCII cannot split one.
    if (i + 8 <= s.size() && (word_at(s, i) & kHighs) == 0) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = utf8_sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

size_t lossy_append(std::string_view bytes, std::string& out, bool last) {
  // Each maximal invalid subpart becomes one U+FFFD, as the Unicode
  // standard recommends (and as other UTF-8 decoders do). Valid bytes go
  // in runs, not one by one.
  size_t i = 0, run = 0;
  // The bytes from run to i are valid but not yet copied; they are appended when a bad sequence or
  // the end is met.
  while (i < bytes.size()) {
    while (i + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = utf8_sequence_length(bytes, i);
    if (len != 0) {
      i += len;
      continue;
    }
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // Some lead bytes narrow the range of the second byte, to shut out overlong forms, surrogates
    // and values past U+10FFFF. In E0 80 the 80 is below A0, so each byte becomes its own U+FFFD.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    else if (c == 0xED) hi = 0x9F;
    else if (c == 0xF0) lo = 0x90;
    else if (c == 0xF4) hi = 0x8F;
    // k counts the bytes that one U+FFFD replaces: F0 9F 92 followed by "A" stops at k = 3, and
    // the "A" is read afresh.
    size_t k = 1;
    bool open = false;  // the bytes end inside a sequence that more could complete
    if (c >= 0xC2 && c <= 0xF4) {
      while (k < need && i + k < bytes.size()) {
        unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
        bool ok = k == 1 ? (cc >= lo && cc <= hi) : (cc & 0xC0) == 0x80;
        if (!ok) break;
        ++k;
      }
      open = k < need && i + k == bytes.size();
    }
    // With E2 82 at the end of a piece, need is 3 and k is 2, so i stays on E2. The caller must
    // pass those two bytes again in front of the next piece.
    if (open && !last) break;
    out.append(bytes.substr(run, i - run));
    out += "\xEF\xBF\xBD";
    i += k;
    run = i;
  }
  out.append(bytes.substr(run, i - run));
  return i;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  lossy_append(bytes, out, true);
  return out;
}

// Does not check cp: a surrogate would be written as three bytes that valid_utf8 refuses.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Needs i below s.size(). An invalid byte is consumed alone, so a cut-off F0 9F 92 gives three
// U+FFFD here but a single one from lossy.
uint32_t next_code_point(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len = utf8_sequence_length(s, i);
  if (len == 0) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

size_t code_points(std::string_view s) {
  size_t n = 0;
  // Counts every byte that is not a continuation byte, which is one per sequence in valid text.
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

namespace {

struct CaseMapDeleter {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// Root locale: the mapping never depends on the process's locale.
UCaseMap* root_casemap() {
  // Opened on a thread's first use and closed when that thread ends, so no lock is needed and the
  // returned pointer must not be kept beyond the thread.
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapDeleter>(ucasemap_open("", 0, &err));
  }();
  return map.get();
}

// f is an ICU mapping function that writes into a buffer of given size and returns the full length
// of the result, even when it does not fit.
template <class F>
std::string map_valid(std::string_view in, F f) {
  if (in.empty()) return {};
  std::string out(in.size() * 3 + 16, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n =
      f(root_casemap(), out.data(), static_cast<int32_t>(out.size()), in.data(), static_cast<int32_t>(in.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(n), '\0');
    // ICU functions do nothing when handed an error code that already holds a failure, so it must
    // be cleared before the second try.
    err = U_ZERO_ERROR;
    n = f(root_casemap(), out.data(), static_cast<int32_t>(out.size()), in.data(), static_cast<int32_t>(in.size()),
          &err);
  }
  // A result that fills the buffer exactly only raises a warning about the missing NUL, which does
  // not count as failure. On a real failure the text comes back unmapped.
  if (U_FAILURE(err)) return std::string(in);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Maps each run of valid UTF-8 and keeps every other byte as it is, so names
// that differ in such bytes still differ after the mapping.
template <class F>
std::string map_case(std::string_view s, F f) {
  if (valid_utf8(s)) return map_valid(s, f);
  std::string out;
  size_t run = 0, i = 0;
  // Lowering "A", FF, "B" maps "A", copies FF, then maps "B". Each run is mapped without sight of
  // its neighbours.
  while (i < s.size()) {
    size_t len = static_cast<unsigned char>(s[i]) < 0x80 ? 1 : utf8_sequence_length(s, i);
    if (len != 0) {
      i += len;
      continue;
    }
    out += map_valid(s.substr(run, i - run), f);
    out += s[i];
    run = ++i;
  }
  out += map_valid(s.substr(run), f);
  return out;
}

}  // namespace

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return ascii_lower(s);
  return map_case(s, ucasemap_utf8ToLower);
}

void lower_in_place(std::string& s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      // The whole text is mapped, not just the rest, because a sigma's form depends on the letters
      // before it: in "AΣ" it becomes the final one. The ASCII letters already lowered still count
      // as letters, so the result is the same.
      s = map_case(s, ucasemap_utf8ToLower);
      return;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// s must not point into out, since the resize may move its buffer.
void append_lower(std::string& out, std::string_view s) {
  const size_t at = out.size();
  out.resize(at + s.size());
  char* o = out.data() + at;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Drops the partly written ASCII copy before the full mapping is appended.
      out.resize(at);
      out += map_case(s, ucasemap_utf8ToLower);
      return;
    }
    o[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

std::string to_upper(std::string_view s) { return map_case(s, ucasemap_utf8ToUpper); }

std::string capitalize(std::string_view s) {
  if (s.empty()) return {};
  size_t i = 0;
  next_code_point(s, i);
  // The first character may grow: "ßA" becomes "SSa". An invalid first byte is kept as it is.
  return to_upper(s.substr(0, i)) + to_lower(s.substr(i));
}

bool is_space(uint32_t cp) {
  // ASCII without the tables: tab to carriage return, and space.
  if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

std::string_view trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t k = b;
    uint32_t cp = next_code_point(s, k);
    if (!is_space(cp)) break;
    b = k;
  }
  size_t e = s.size();
  while (e > b) {
    // step back one code point
    size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    // For a space followed by a stray 80, k lands on the space but j stops one short of e, so
    // trimming ends there. The three bytes of U+3000 reach e exactly and are removed.
    size_t j = k;
    uint32_t cp = next_code_point(s, j);
    // Stray continuation bytes after a space are not part of it: keep them.
    if (j != e || !is_space(cp)) break;
    e = k;
  }
  return s.substr(b, e - b);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Bytes outside A to Z, including those of non-ASCII letters, must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tw::text
