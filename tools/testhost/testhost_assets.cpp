#include "testhost_assets.h"

#include <memory>

#include "services/updater.h"
#include "shell/context.h"

namespace testhost {

std::optional<Asset> serve_asset(const std::string& path) {
  auto served = tw::context::lookup(path);
  if (!served) return std::nullopt;
  return Asset{std::move(served->content_type), std::move(served->body)};
}

tw::updater::Config update_config(const tw::App& app, const Overrides& o) {
  auto ctx = tw::context::build();
  auto cfg =
      ctx ? tw::updater::make_config(ctx->updater.endpoints, ctx->updater.pubkey) : tw::updater::make_config({}, {});
  if (o.update_endpoint) cfg.endpoints = {*o.update_endpoint};
  if (o.update_pubkey) cfg.pubkey = *o.update_pubkey;
  // Never replace the folder the host runs from: installs land in the
  // per-user data folder, which tests isolate.
  auto data = app.app_data_dir();
  cfg.install_dir = data ? *data + "/testhost-install" : std::string();
  cfg.required_file.clear();
  return cfg;
}

}  // namespace testhost
