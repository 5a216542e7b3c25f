#include "testhost_assets.h"

namespace testhost {

std::optional<Asset> serve_asset(const std::string&) { return std::nullopt; }

bool window_op_allowed(const std::string& label, const std::string&) { return label == "main"; }

void apply_overrides(tw::App&, const Overrides&) {}

}  // namespace testhost
