// Families whose commands parse but do not run yet: each answers that it
// is not available, after the state-folder check every one of them makes
// first. A family's own file replaces its line here.
#include "cli/run_families.h"
#include "support/try.h"

namespace tw::cli {

namespace {

RunResult pending(std::string_view family) { return fail(std::string(family) + " 命令尚未提供"); }

}  // namespace

RunResult run_remote(const Remote&) {
  TRY(state_store());
  return pending("remote");
}

RunResult run_shelf(const StateStore&, const Shelf&) { return pending("shelf"); }
RunResult run_ql(const StateStore&, const Ql&) { return pending("ql"); }
RunResult run_template(const StateStore&, const Template&) { return pending("template"); }
RunResult run_color(const StateStore&, const Color&) { return pending("color"); }
RunResult run_shortcut(const StateStore&, const Shortcut&) { return pending("shortcut"); }
RunResult run_group(const StateStore&, const Group&) { return pending("group"); }
RunResult run_folderview(const StateStore&, const FolderViewCmd&) { return pending("folderview"); }
RunResult run_preset(const StateStore&, const Preset&) { return pending("preset"); }
RunResult run_fav(const StateStore&, const Fav&) { return pending("fav"); }

}  // namespace tw::cli
