// Commands of the view presets and their error wrapper.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "services/app.h"
#include "store/view_presets.h"

namespace tw {

// The `preset` argument: every key optional with the default view values;
// a present key must hold its type (null is refused).
struct ViewPresetIn {
  std::string viewMode = "details";
  std::string sortBy = "name";
  std::string sortDir = "asc";
  std::string groupBy = "none";
  std::vector<std::string> columns = default_columns();
};
TW_JSON_RECORD_AS(ViewPresetIn, "ViewPresetIn", json::field("viewMode", &ViewPresetIn::viewMode),
                  json::field("sortBy", &ViewPresetIn::sortBy), json::field("sortDir", &ViewPresetIn::sortDir),
                  json::field("groupBy", &ViewPresetIn::groupBy), json::field("columns", &ViewPresetIn::columns));

namespace view_presets {

// Same code and message, after one "view preset command error" warning.
CmdError vp_err(state::ShelfError e);

std::expected<AppState, CmdError> preset_add_cmd(const AppHandle& app, std::string name, ViewPresetIn preset);
std::expected<AppState, CmdError> preset_rename_cmd(const AppHandle& app, std::string id, std::string name);
std::expected<AppState, CmdError> preset_remove_cmd(const AppHandle& app, std::string id);

}  // namespace view_presets
}  // namespace tw
