/*
 * Reads, writes and removes passwords through libsecret, each item being identified by a service
 * and an account. Every operation first builds the attribute table, which also rejects unusable
 * names, then makes a synchronous call that blocks until it is answered. Errors from libsecret go
 * through failure, which turns them into a SecretError.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "support/text.h"

namespace tw::secret {

namespace {

// Items match by their two attributes alone, whoever stored them, so the
// desktop's own tools (secret-tool) see and edit the same items.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &s;
}

struct TableFree {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Table = std::unique_ptr<GHashTable, TableFree>;

// An embedded NUL would end the C string early, so two different names could end up addressing the
// same item.
bool storable(std::string_view s) { return !s.empty() && s.find('\0') == s.npos && text::valid_utf8(s); }

// The table frees its keys and values with g_free, so even the literal keys are duplicated.
// g_strndup is needed because a string_view need not end in NUL. The flag in the error is true for
// a refused name and false for the other failures here.
std::expected<Table, SecretError> attributes(std::string_view service, std::string_view account) {
  if (!storable(service)) return std::unexpected(SecretError{true, "service must be a non-empty UTF-8 text"});
  if (!storable(account)) return std::unexpected(SecretError{true, "account must be a non-empty UTF-8 text"});
  Table t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(t.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(t.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
  return t;
}

// Takes ownership of `e`, so callers must not use it afterwards; the message is copied before the
// error is freed. Null is accepted, as store may get a false result without an error.
SecretError failure(GError* e) {
  SecretError out{false, e && e->message ? e->message : "unknown error"};
  if (e) g_error_free(e);
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, SecretError> lookup(std::string_view service, std::string_view account) {
  auto attrs = attributes(service, account);
  if (!attrs) return std::unexpected(attrs.error());
  GError* err = nullptr;
  gchar* pw = secret_password_lookupv_sync(schema(), attrs->get(), nullptr, &err);
  if (err) {
    if (pw) secret_password_free(pw);
    return std::unexpected(failure(err));
  }
  // No password and no error means that no item matched: a success holding an empty optional,
  // distinct from a stored empty password.
  if (!pw) return std::optional<std::string>{};
  std::optional<std::string> out(pw);
  secret_password_free(pw);  // wipes before freeing
  return out;
}

std::expected<void, SecretError> store(std::string_view service, std::string_view account, std::string_view label,
                                       std::string_view password) {
  auto attrs = attributes(service, account);
  if (!attrs) return std::unexpected(attrs.error());
  // The store holds text: a NUL would cut the password short unnoticed.
  if (password.find('\0') != password.npos || !text::valid_utf8(password))
    return std::unexpected(SecretError{false, "password must be UTF-8 text without NUL characters"});
  // libsecret takes C strings, so both views are copied to get a terminating NUL.
  std::string label_text(label), pw(password);
  GError* err = nullptr;
  // An item with the same attributes in the default collection is updated, not duplicated.
  gboolean ok = secret_password_storev_sync(schema(), attrs->get(), SECRET_COLLECTION_DEFAULT, label_text.c_str(),
                                            pw.c_str(), nullptr, &err);
  std::fill(pw.begin(), pw.end(), '\0');
  if (!ok || err) return std::unexpected(failure(err));
  return {};
}

// Removing an item that does not exist succeeds, so callers need no lookup first.
std::expected<void, SecretError> clear(std::string_view service, std::string_view account) {
  auto attrs = attributes(service, account);
  if (!attrs) return std::unexpected(attrs.error());
  GError* err = nullptr;
  // False without an error: there was nothing to remove.
  secret_password_clearv_sync(schema(), attrs->get(), nullptr, &err);
  if (err) return std::unexpected(failure(err));
  return {};
}

}  // namespace tw::secret
