// Test helpers for the update feed: throwaway minisign key pairs made with
// Debian's minisign (no secret key is ever stored in the repository),
// signatures, and release archives made with tar.
#pragma once

#include <string>

namespace tw::test {

struct SigningKey {
  std::string pub_path;
  std::string key_path;
  bool ok = false;
  // The public key file, Base64-encoded as the build setting holds it.
  std::string pub_base64() const;
  // Signs `file` (prehashed, or legacy with `legacy`), returning the
  // .minisig text; empty on failure.
  std::string sign(const std::string& file, const std::string& trusted_comment, bool legacy = false) const;
};

// A new key pair without a password, in `dir` under `name`.
SigningKey make_signing_key(const std::string& dir, const std::string& name = "k");

// Packs `folder` (as its own top-level entry) into a gzip tar at `out`.
bool make_tar_gz(const std::string& folder, const std::string& out);

}  // namespace tw::test
