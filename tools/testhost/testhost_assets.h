// The test host's links to the application context: embedded assets and
// the compiled-in settings tests may vary.
#pragma once

#include <optional>
#include <string>

#include "services/app.h"
#include "services/updater.h"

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
// The updater's settings: the context's, with the overrides applied.
tw::updater::Config update_config(const tw::App& app, const Overrides& o);

}  // namespace testhost
