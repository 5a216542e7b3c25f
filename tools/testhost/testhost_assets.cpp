#include "testhost_assets.h"

#include "context.h"

namespace testhost {

std::optional<Asset> serve_asset(const std::string& path) {
  auto served = tw::context::lookup(path);
  if (!served) return std::nullopt;
  return Asset{std::move(served->content_type), std::move(served->body)};
}

bool window_op_allowed(const std::string& label, const std::string& op) {
  auto perm = tw::context::window_permission(op);
  return perm && tw::context::allowed(label, *perm);
}

void apply_overrides(tw::App&, const Overrides&) {}

}  // namespace testhost
