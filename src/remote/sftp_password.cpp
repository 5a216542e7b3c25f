// Saved passwords. No text made here ever holds the password itself.
#include "platform/secret_store.h"
#include "remote/sftp.h"

namespace tw::sftp {

namespace {

RemoteError keyring_error(std::string_view op, const secret::SecretError& e) {
  return RemoteError{std::string(e.entry ? "keyring entry: " : op) + e.text, "io"};
}

}  // namespace

RemoteResult<std::optional<std::string>> password_get(std::string_view conn_id) {
  auto r = secret::lookup(kKeyringService, conn_id);
  if (!r) return std::unexpected(keyring_error("keyring get: ", r.error()));
  return std::move(*r);
}

RemoteResult<void> password_set(std::string_view conn_id, std::string_view password) {
  std::string label = "Tarnwick remote connection " + std::string(conn_id);
  auto r = secret::store(kKeyringService, conn_id, label, password);
  if (!r) return std::unexpected(keyring_error("keyring set: ", r.error()));
  return {};
}

RemoteResult<void> password_delete(std::string_view conn_id) {
  auto r = secret::clear(kKeyringService, conn_id);
  if (!r) return std::unexpected(keyring_error("keyring delete: ", r.error()));
  return {};
}

}  // namespace tw::sftp
