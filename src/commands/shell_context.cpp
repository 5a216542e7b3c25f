#include "commands/shell_context.h"

#include "support/log.h"
#include "support/text.h"

namespace tw::shell_context {

std::expected<void, CmdError> shell_context_cmd(const AppHandle& app, std::string path, std::string submenuLabel,
                                                std::vector<AppAction> actions, int32_t paneId, bool background) {
  if (text::trim(path).empty()) return std::unexpected(CmdError{"invalidPath", "empty path"});
  // The menu, where one exists, belongs to the main loop; here only the
  // path and the kind of click are used.
  (void)submenuLabel;
  (void)actions;
  (void)paneId;
  auto queued = app->run_on_main([path = std::move(path), background] {
    log::warn(
        kTarget, "shell context menu failed",
        {{"err", "shell context menu is Windows-only"}, {"path", path}, {"background", background ? "true" : "false"}});
  });
  if (!queued) return std::unexpected(CmdError{"io", queued.error()});
  return {};
}

}  // namespace tw::shell_context
