// The test host's links to the application context: embedded assets and
// the compiled-in settings tests may vary.
#pragma once

#include <optional>
#include <string>

#include "services/app.h"

namespace testhost {

struct Asset {
  std::string content_type;
  std::string bytes;
};

// The embedded asset served for a request path, by the context's rules.
std::optional<Asset> serve_asset(const std::string& path);

struct Overrides {
  std::optional<std::string> update_endpoint;
  std::optional<std::string> update_pubkey;
};
void apply_overrides(tw::App& app, const Overrides& o);

}  // namespace testhost
