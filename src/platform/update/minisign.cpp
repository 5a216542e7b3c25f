/*
 * Turns minisign key and signature text into fixed-size structs and checks data against them. Text
 * is split into lines, each Base64 line is decoded to an exact length, and the bytes are then cut
 * up by position. Parsing checks form only; verify does the cryptography on a key and signature
 * parsed beforehand. The functions that call libsodium share one initialisation, and parse or
 * verification failures come back as error text.
 */
#include "platform/update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace tw::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Longer comments are refused rather than processed.
constexpr size_t kMaxLine = 8192;

// sodium_init returns 1 when the library was already initialised, so both 0 and 1 count as ready.
// The static local runs it once, even with several threads calling, and a failure is remembered.
bool ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Splits into lines on "\n", dropping one "\r" before each break; a final
// break does not start another line.
std::vector<std::string_view> lines(std::string_view text) {
  // "a\r\nb\n" gives "a" and "b"; "a\n\n" gives "a" and an empty line; empty text gives no lines.
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Insists on exactly N bytes, so callers can copy from fixed offsets without further length
// checks.
template <size_t N>
std::expected<std::array<uint8_t, N>, std::string> decode_exact(std::string_view b64, const char* what) {
  auto bytes = base64_decode(b64);
  if (!bytes) return std::unexpected(std::string(what) + " is not valid Base64");
  if (bytes->size() != N) return std::unexpected(fmt::format("{} has {} bytes, expected {}", what, bytes->size(), N));
  std::array<uint8_t, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text, const char* ignore) {
  if (!ready()) return std::unexpected("cryptography library unavailable");
  // Four characters yield at most three bytes, and the extra three cover a partial last group: 56
  // characters reserve 45 bytes, of which a key line fills 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports where it stopped instead of failing on trailing
  // characters, so that position is compared with the end of the text too.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), ignore,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected("invalid Base64");
  out.resize(len);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  if (!ready()) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  // Stored little-endian; minisign prints the number.
  std::string out;
  // The test comes before the decrement, so index 0 is still visited. An id of byte 01 followed by
  // seven 00 bytes prints as 0000000000000001.
  for (size_t i = id.size(); i-- > 0;) out += fmt::format("{:02X}", id[i]);
  return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  auto ls = lines(text);
  std::string_view key_line;
  // A single line is taken as the key line whatever it says. An extra empty line counts as a line
  // here and is refused.
  if (ls.size() == 1) key_line = ls[0];
  else if (ls.size() == 2 && ls[0].starts_with(kUntrusted)) key_line = ls[1];
  else return std::unexpected("invalid public key: expected a comment line and a key line");
  auto raw = decode_exact<42>(key_line, "invalid public key: key line");
  if (!raw) return std::unexpected(raw.error());
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return std::unexpected("invalid public key: unsupported algorithm");
  // The 42 bytes are the algorithm at 0 and 1, the key id at 2 to 9 and the key at 10 to 41.
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

std::expected<PublicKey, std::string> decode_public_key(std::string_view base64) {
  if (base64.empty()) return std::unexpected("no update public key configured");
  // There are two layers of Base64: this one wraps the file's text, and the key line inside it is
  // decoded separately.
  auto text = base64_decode(base64);
  if (!text) return std::unexpected("invalid public key: not valid Base64");
  return parse_public_key(*text);
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  auto ls = lines(text);
  // Empty lines after the four are what editors and transfers add; minisign
  // verifies such files, so they are dropped. Anything else there is refused.
  while (!ls.empty() && ls.back().empty()) ls.pop_back();
  if (ls.size() != 4) return std::unexpected("invalid signature: expected four lines");
  for (auto l : ls)
    if (l.size() > kMaxLine) return std::unexpected("invalid signature: line too long");
  if (!ls[0].starts_with(kUntrusted)) return std::unexpected("invalid signature: missing untrusted comment");
  if (!ls[2].starts_with(kTrusted)) return std::unexpected("invalid signature: missing trusted comment");
  auto raw = decode_exact<74>(ls[1], "invalid signature: signature line");
  if (!raw) return std::unexpected(raw.error());
  // Laid out like the key line, but with a 64-byte signature at offset 10: 2 + 8 + 64 = 74.
  Signature s;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') s.prehashed = true;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') s.prehashed = false;
  else return std::unexpected("invalid signature: unsupported algorithm");
  std::memcpy(s.key_id.data(), raw->data() + 2, 8);
  std::memcpy(s.signature.data(), raw->data() + 10, 64);
  // Kept byte for byte, since the global signature covers exactly this text.
  s.trusted_comment = std::string(ls[2].substr(kTrusted.size()));
  auto global = decode_exact<64>(ls[3], "invalid signature: trusted comment signature");
  if (!global) return std::unexpected(global.error());
  s.global_signature = *global;
  return s;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!ready()) return std::unexpected("cryptography library unavailable");
  // Compared first, so a signature made with another key is reported as that and not as damaged
  // data.
  if (sig.key_id != key.key_id)
    return std::unexpected(fmt::format("signature was made with key {}, expected key {}", key_id_text(sig.key_id),
                                       key_id_text(key.key_id)));
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int bad;
  if (sig.prehashed) {
    // The maximum is 64 bytes, the digest length that prehashed signatures cover; another length
    // would give a different digest and no signature would match.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
  }
  if (bad) return std::unexpected("signature verification failed");
  // The signed message is the 64 raw signature bytes followed directly by the comment text. This
  // ties the comment to its signature: one copied from another release does not verify.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()))
    return std::unexpected("trusted comment signature verification failed");
  return {};
}

}  // namespace tw::minisign
