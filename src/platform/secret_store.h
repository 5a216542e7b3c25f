// Generic passwords in the freedesktop Secret Service, addressed by a
// service name and an account (the attributes "service" and "account").
// Every call blocks until the service answers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tw::secret {

struct SecretError {
  // True when the item could not even be addressed (a service or account
  // text the store cannot hold); false for a failure of the store itself.
  bool entry = false;
  std::string text;  // the store's own text, or ours for a refused entry
};

// The stored password, or none when there is no such item.
std::expected<std::optional<std::string>, SecretError> lookup(std::string_view service, std::string_view account);
// Creates the item or replaces its password.
std::expected<void, SecretError> store(std::string_view service, std::string_view account, std::string_view label,
                                       std::string_view password);
// Removes the item; an absent item counts as success.
std::expected<void, SecretError> clear(std::string_view service, std::string_view account);

}  // namespace tw::secret
