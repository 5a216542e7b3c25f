// The test host's links to the application context: embedded assets, the
// window permission check and the compiled-in settings tests may vary.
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

// Whether a page in window `label` may call the window operation `op`.
bool window_op_allowed(const std::string& label, const std::string& op);

struct Overrides {
  std::optional<std::string> update_endpoint;
  std::optional<std::string> update_pubkey;
};
void apply_overrides(tw::App& app, const Overrides& o);

}  // namespace testhost
