// The store half of quick launch: the check of a custom launcher and the
// four changes of the "quickLaunch" record. Each change is one cycle logged
// under section "quickLaunch"; a failed save is code "io" with the save's text.
#pragma once

#include <expected>
#include <string>

#include "store/state.h"

namespace tw::state {

// Checks a custom launcher: id "c-…" (at least three bytes, no trailing
// white space), a name and a program, scope dir|file|both, and only the
// placeholders {path} and {dir}. Fails with "invalidEntry".
std::expected<void, ShelfError> validate_ql_entry(const QuickLaunchEntry& entry);

// Appends a checked custom launcher whose id is new ("duplicate" otherwise).
std::expected<AppState, ShelfError> ql_custom_add(const StateStore& store, QuickLaunchEntry entry);
// Replaces the custom launcher `id` in place by `entry` (given that id);
// "notFound" when there is none.
std::expected<AppState, ShelfError> ql_custom_update(const StateStore& store, const std::string& id,
                                                     QuickLaunchEntry entry);
// Drops the custom launcher `id` and the id from `disabled`; an unknown id
// is saved and logged all the same.
std::expected<AppState, ShelfError> ql_custom_remove(const StateStore& store, const std::string& id);
// Adds the id to `disabled` once, or removes every occurrence; the id
// need not name a launcher, but must not be blank.
std::expected<AppState, ShelfError> ql_set_disabled(const StateStore& store, const std::string& id, bool disabled);

}  // namespace tw::state
