// Saved passwords. Only the kept passwords hold one, and they wipe it when dropped;
// no other text made here ever holds it.
#include <map>
#include <mutex>

#include "platform/secret_store.h"
#include "remote/sftp.h"

namespace tw::sftp {

namespace {

// Passwords read for operations, by connection id. A change made while a
// read was under way bumps the generation, and that read is not kept.
struct Kept {
  std::mutex m;
  std::map<std::string, WipedText, std::less<>> by_id;
  uint64_t generation = 0;
};
Kept& kept() {
  static auto* k = new Kept();  // never destroyed: operations may outlive main
  return *k;
}

RemoteError keyring_error(std::string_view op, const secret::SecretError& e) {
  return RemoteError{std::string(e.entry ? "keyring entry: " : op) + e.text, "io"};
}

}  // namespace

RemoteResult<std::optional<std::string>> password_get(std::string_view conn_id) {
  auto r = secret::lookup(kKeyringService, conn_id);
  if (!r) return std::unexpected(keyring_error("keyring get: ", r.error()));
  return std::move(*r);
}

RemoteResult<std::optional<KeptPassword>> password_kept(std::string_view conn_id) {
  auto& k = kept();
  uint64_t generation = 0;
  {
    std::lock_guard g(k.m);
    if (auto it = k.by_id.find(conn_id); it != k.by_id.end()) return KeptPassword{it->second, false};
    generation = k.generation;
  }
  auto read = password_get(conn_id);
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::optional<KeptPassword>();
  KeptPassword out{WipedText(std::move(**read)), true};
  std::lock_guard g(k.m);
  if (k.generation == generation) k.by_id.emplace(std::string(conn_id), out.text);
  return out;
}

void password_forget(std::string_view conn_id) {
  auto& k = kept();
  std::lock_guard g(k.m);
  ++k.generation;
  if (auto it = k.by_id.find(conn_id); it != k.by_id.end()) k.by_id.erase(it);
}

RemoteResult<void> password_set(std::string_view conn_id, std::string_view password) {
  std::string label = "Tarnwick remote connection " + std::string(conn_id);
  auto r = secret::store(kKeyringService, conn_id, label, password);
  // After the store has changed: a read begun before it is not kept.
  password_forget(conn_id);
  if (!r) return std::unexpected(keyring_error("keyring set: ", r.error()));
  return {};
}

RemoteResult<void> password_delete(std::string_view conn_id) {
  auto r = secret::clear(kKeyringService, conn_id);
  password_forget(conn_id);
  if (!r) return std::unexpected(keyring_error("keyring delete: ", r.error()));
  return {};
}

}  // namespace tw::sftp
