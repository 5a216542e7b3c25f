// Quick launch: the built-in launchers and their detection, the launchers
// as listed for the front-end, argument placeholders and the start of a
// launcher's program on a file or folder.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/op_error.h"
#include "support/record_io.h"

namespace tw {

// A custom launcher as stored (the "quickLaunch" record of the state).
struct QuickLaunchEntry {
  std::string id;
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string scope = "both";
  bool operator==(const QuickLaunchEntry&) const = default;
};
TW_JSON_RECORD(QuickLaunchEntry, id, name, program, args, scope);

// The stored record: the ids switched off and the custom launchers.
struct QuickLaunchConfig {
  std::vector<std::string> disabled;
  std::vector<QuickLaunchEntry> custom;
  bool operator==(const QuickLaunchConfig&) const = default;
};
TW_JSON_RECORD(QuickLaunchConfig, disabled, custom);

// The compiled-in definition of one built-in launcher.
struct BuiltinDef {
  std::string id;
  std::string name;
  std::vector<std::string> candidates;  // in order of preference; may hold %NAME% references
  std::vector<std::string> args;
  std::string scope;
  std::optional<std::string> path_name;  // looked up on PATH when no candidate exists
};

// One launcher as the front-end lists it.
struct QlItem {
  std::string id;
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string scope;
  bool isBuiltin = false;
  bool available = false;
  bool enabled = false;

  // `program` is the detected path, or the first candidate as written
  // (unexpanded) when none was found.
  static QlItem builtin(const BuiltinDef& def, std::optional<std::string> detected, bool enabled);
  bool operator==(const QlItem&) const = default;
};
TW_JSON_RECORD_AS(QlItem, "QlItem", json::field("id", &QlItem::id), json::field("name", &QlItem::name),
                  json::field("program", &QlItem::program), json::field("args", &QlItem::args),
                  json::field("scope", &QlItem::scope), json::field("builtin", &QlItem::isBuiltin),
                  json::field("available", &QlItem::available), json::field("enabled", &QlItem::enabled));

// The "entry" argument of the add and update commands: every key required,
// other keys ignored.
struct QlEntryIn {
  std::string id;
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string scope;
  QuickLaunchEntry entry() const { return QuickLaunchEntry{id, name, program, args, scope}; }
};
TW_JSON_RECORD_AS(QlEntryIn, "QlEntryIn", json::required("id", &QlEntryIn::id),
                  json::required("name", &QlEntryIn::name), json::required("program", &QlEntryIn::program),
                  json::required("args", &QlEntryIn::args), json::required("scope", &QlEntryIn::scope));

}  // namespace tw

namespace tw::quick_launch {

inline constexpr std::string_view kLogTarget = "tarnwick::quick_launch";

// The five built-in launchers, in listing order.
const std::vector<BuiltinDef>& builtin_table();
// The built-in definition with exactly this id, or null.
const BuiltinDef* find_builtin(std::string_view id);

// Replaces each %NAME% whose variable is set to valid UTF-8 by its value, in
// one pass (a value is never expanded again); every other "%" stays.
std::string expand_env(std::string_view text);

// The first folder of PATH holding a regular file `name` (links followed).
// Empty and relative entries are skipped: they depend on the current folder.
std::optional<std::string> find_in_path(std::string_view name);

// The first expanded candidate that is an existing regular file, else the
// PATH lookup of `path_name` when given.
std::optional<std::string> detect_candidates(const std::vector<std::string>& candidates,
                                             const std::optional<std::string>& path_name);

// Every launcher: the built-in ones (detected afresh), then the stored
// custom ones of `config`; never fails.
std::vector<QlItem> detect_all(const QuickLaunchConfig& config);

// The working folder as the "{dir_ps}" and "{dir_cmd}" placeholders write it.
std::string dir_ps(std::string_view dir);
std::string dir_cmd(std::string_view dir);

// Replaces "{path}", "{dir}", "{dir_ps}" and "{dir_cmd}" in each template in
// one left-to-right pass: inserted text is never scanned again, so a name
// holding a placeholder is passed through literally.
std::vector<std::string> resolve_args(const std::vector<std::string>& templates, std::string_view dir,
                                      std::string_view path);

// Starts the launcher `entry_id` of `config` on `path` without waiting for
// it. Only a program that cannot be started is logged (as a warning).
std::expected<void, OpError> open_with_st(const QuickLaunchConfig& config, const std::string& path,
                                          const std::string& entry_id);

}  // namespace tw::quick_launch
