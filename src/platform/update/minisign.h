// Detached signatures in the minisign format, checked with libsodium:
// Ed25519 over the BLAKE2b-512 hash of the file ("ED") or over the file
// itself (legacy "Ed"), plus the global signature over the signature and
// its trusted comment. Nothing is accepted unless all of it checks out.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tw::minisign {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// Strict standard Base64 (padding required); `ignore` lists characters
// skipped anywhere in the text.
std::expected<std::string, std::string> base64_decode(std::string_view text, const char* ignore = nullptr);
std::string base64_encode(std::string_view bytes);

// A public key file's text (an "untrusted comment:" line and the key line),
// or the key line alone.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);
// The configured form: the whole public key file, Base64-encoded.
std::expected<PublicKey, std::string> decode_public_key(std::string_view base64);

// A .minisig file's four lines (LF or CRLF, the last break optional), then
// at most empty lines.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks the key id, the signature over `data` and the trusted comment's
// signature; an error names the first that failed.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& sig, std::string_view data);

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const std::array<uint8_t, 8>& id);

}  // namespace tw::minisign
