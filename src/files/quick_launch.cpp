/*
 * Turns a launcher id and a path into a started program. detect_all lists the built-in launchers
 * with what detection finds on this machine, followed by the custom ones from the configuration.
 * open_with_st repeats the detection for the one launcher asked for, derives the working folder
 * from the path, fills the argument templates through resolve_args and starts the program
 * detached. Nothing is cached between the two, so a program installed or removed after listing is
 * noticed at the start. The only shared state is the constant built-in table.
 */
#include "files/quick_launch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "files/fscore.h"
#include "platform/spawn.h"
#include "support/log.h"
#include "support/text.h"

namespace tw {

QlItem QlItem::builtin(const BuiltinDef& def, std::optional<std::string> detected, bool enabled) {
  QlItem item;
  item.id = def.id;
  item.name = def.name;
  item.available = detected.has_value();
  // Must come after `available` is set, since the detected path is moved away here. Without a
  // detected path the definition needs at least one candidate, as front() on an empty list is
  // undefined.
  item.program = detected ? std::move(*detected) : def.candidates.front();
  item.args = def.args;
  item.scope = def.scope;
  item.isBuiltin = true;
  item.enabled = enabled;
  return item;
}

}  // namespace tw

namespace tw::quick_launch {

namespace {

// A failed stat counts as no file, and a folder of the same name does not pass for a program.
bool is_file(const std::string& path) {
  auto st = os::stat(path);
  return st && S_ISREG(st->st_mode);
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The four single-quote characters besides the apostrophe that PowerShell
// also ends a single-quoted string with (U+2018..U+201B, UTF-8 E2 80 98..9B).
size_t ps_quote_length(std::string_view s, size_t i) {
  // The result is the quote's length in bytes, 0 for anything else, so that dir_ps can copy the
  // whole character. `i` must be inside `s`.
  if (s[i] == '\'') return 1;
  if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    auto c = static_cast<unsigned char>(s[i + 2]);
    if (c >= 0x98 && c <= 0x9B) return 3;
  }
  return 0;
}

bool uses_placeholder(const std::vector<std::string>& templates, std::string_view placeholder) {
  return std::any_of(templates.begin(), templates.end(),
                     [&](const std::string& t) { return t.find(placeholder) != std::string::npos; });
}

}  // namespace

// Windows programs, listed on Linux too: stored "disabled" lists and the
// page's preferences name these five ids; here they are simply not found.
const std::vector<BuiltinDef>& builtin_table() {
  // Allocated once and kept for the life of the process, so pointers handed out by find_builtin
  // stay valid even while other statics are destroyed at exit.
  static const auto* table = new std::vector<BuiltinDef>{
      {"builtin-wt",
       "Windows Terminal",
       {"%LOCALAPPDATA%\\Microsoft\\WindowsApps\\wt.exe"},
       {"-d", "{dir}"},
       "dir",
       "wt.exe"},
      {"builtin-powershell",
       "PowerShell",
       {"%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
       {"-NoExit", "-Command", "Set-Location -LiteralPath '{dir_ps}'"},
       "dir",
       std::nullopt},
      {"builtin-cmd", "CMD", {"%SystemRoot%\\System32\\cmd.exe"}, {"/K", "cd /d {dir_cmd}"}, "dir", std::nullopt},
      {"builtin-code",
       "VS Code",
       {"%LOCALAPPDATA%\\Programs\\Microsoft VS Code\\Code.exe", "%ProgramFiles%\\Microsoft VS Code\\Code.exe"},
       {"{path}"},
       "both",
       "code.cmd"},
      {"builtin-notepad", "Notepad", {"%SystemRoot%\\System32\\notepad.exe"}, {"{path}"}, "file", std::nullopt},
  };
  return *table;
}

const BuiltinDef* find_builtin(std::string_view id) {
  for (const auto& def : builtin_table())
    if (def.id == id) return &def;
  return nullptr;
}

std::string expand_env(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    // Percent signs are paired from the left. With A unset, "%A%B%" copies "%A%" unchanged and
    // goes on at "B%", whose lone sign is kept too; B is not looked up.
    size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out += text.substr(open);
      break;
    }
    std::string name(text.substr(open + 1, close - open - 1));
    // getenv would match "A=B" against the variable A: such a name is none.
    const char* value = nullptr;
    // A NUL inside the name is refused as well, because c_str() would end there and a shorter
    // variable name would be looked up. An empty name, from "%%", stays as written.
    if (!name.empty() && name.find_first_of(std::string_view("=\0", 2)) == std::string::npos)
      value = std::getenv(name.c_str());
    if (value && text::valid_utf8(value)) out += value;
    else out += text.substr(open, close - open + 1);
    i = close + 1;
  }
  return out;
}

std::optional<std::string> find_in_path(std::string_view name) {
  // An unset PATH means not found; no default search path is put in its place.
  const char* env = std::getenv("PATH");
  if (!env) return std::nullopt;
  // The first existing file ends the search, also when it is not valid text.
  auto found = spawn::search_path(env, name, is_file);
  if (!found || !text::valid_utf8(*found)) return std::nullopt;
  return found;
}

std::optional<std::string> detect_candidates(const std::vector<std::string>& candidates,
                                             const std::optional<std::string>& path_name) {
  for (const auto& c : candidates) {
    std::string expanded = expand_env(c);
    // A relative text (an unset reference) would be looked up in whatever
    // folder this process runs in.
    if (expanded.starts_with('/') && is_file(expanded)) return expanded;
  }
  // Reached only after every candidate has failed, so an installed candidate wins over a program
  // of that name on PATH.
  if (path_name) return find_in_path(*path_name);
  return std::nullopt;
}

std::vector<QlItem> detect_all(const QuickLaunchConfig& config) {
  const auto& disabled = config.disabled;
  std::vector<QlItem> out;
  for (const auto& def : builtin_table())
    out.push_back(QlItem::builtin(def, detect_candidates(def.candidates, def.path_name), !contains(disabled, def.id)));
  for (const auto& e : config.custom) {
    // Custom launchers are listed as available without a look at the disk; a missing program shows
    // only when open_with_st tries to start it.
    QlItem item{e.id, e.name, e.program, e.args, e.scope, false, true, !contains(disabled, e.id)};
    out.push_back(std::move(item));
  }
  return out;
}

// PowerShell's and cmd's quoting, on Linux too: the built-in launchers and
// stored custom launchers name {dir_ps} and {dir_cmd}.
std::string dir_ps(std::string_view dir) {
  std::string out;
  out.reserve(dir.size());
  for (size_t i = 0; i < dir.size();) {
    // Only quotes inside the text are doubled: "it's" becomes "it''s". The enclosing quotes have
    // to come from the template, as in '{dir_ps}'. A three-byte quote is doubled as a whole, which
    // keeps the UTF-8 intact.
    size_t q = ps_quote_length(dir, i);
    if (q) {
      out.append(dir.substr(i, q));
      out.append(dir.substr(i, q));
      i += q;
    } else {
      out += dir[i++];
    }
  }
  return out;
}

std::string dir_cmd(std::string_view dir) {
  if (dir.size() == 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) return std::string(dir);
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.remove_suffix(1);
  return "\"" + std::string(dir) + "\"";
}

std::vector<std::string> resolve_args(const std::vector<std::string>& templates, std::string_view dir,
                                      std::string_view path) {
  const std::string ps = dir_ps(dir);
  const std::string cmd = dir_cmd(dir);
  // The views point into ps and cmd above, which must outlive the table. Each name ends in "}", so
  // none is a prefix of another and their order does not matter.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"{dir_ps}", ps}, {"{dir_cmd}", cmd}, {"{dir}", dir}, {"{path}", path}};
  std::vector<std::string> out;
  out.reserve(templates.size());
  for (const auto& t : templates) {
    std::string_view rest = t;
    std::string arg;
    while (!rest.empty()) {
      size_t brace = rest.find('{');
      // Without a further brace, substr up to npos appends the whole remainder and the loop ends.
      arg += rest.substr(0, brace);
      if (brace == std::string_view::npos) break;
      rest.remove_prefix(brace);
      bool replaced = false;
      for (const auto& [name, value] : table) {
        if (rest.starts_with(name)) {
          arg += value;
          rest.remove_prefix(name.size());
          replaced = true;
          break;
        }
      }
      // An unknown brace is copied and stepped over, which also keeps the loop moving. "{{dir}"
      // with the folder "/a" gives "{/a".
      if (!replaced) {
        arg += '{';
        rest.remove_prefix(1);
      }
    }
    // One template yields exactly one argument: a path with spaces is not split, and an empty
    // template gives an empty argument.
    out.push_back(std::move(arg));
  }
  return out;
}

std::expected<void, OpError> open_with_st(const QuickLaunchConfig& config, const std::string& path,
                                          const std::string& entry_id) {
  // Checked before anything touches the disk, for built-in and custom ids alike.
  if (contains(config.disabled, entry_id)) return op_fail("disabled", "entry disabled: " + entry_id);

  std::string program;
  const std::vector<std::string>* templates = nullptr;
  // Built-in ids are looked up first, so a custom launcher stored under the same id is never
  // reached here.
  if (const BuiltinDef* def = find_builtin(entry_id)) {
    auto found = detect_candidates(def->candidates, def->path_name);
    if (!found) return op_fail("notFound", "program not found: " + entry_id);
    program = std::move(*found);
    // Points into the static table or, below, into `config`; both outlive this call, so the
    // templates need no copy.
    templates = &def->args;
  } else {
    const auto& custom = config.custom;
    auto it = std::find_if(custom.begin(), custom.end(), [&](const QuickLaunchEntry& e) { return e.id == entry_id; });
    if (it == custom.end()) return op_fail("notFound", "entry not found: " + entry_id);
    program = it->program;  // as stored: references are not expanded
    templates = &it->args;
  }

  auto st = os::stat(path);
  if (!st) return op_fail(std::string(fscore::classify(st.error()).code()), os::error_text(st.error()));

  std::string dir;
  // A folder is its own working folder, a file uses its parent: "/srv/a.txt" gives "/srv". {path}
  // keeps the path as given in both cases.
  if (S_ISDIR(st->st_mode)) {
    dir = path;
  } else {
    auto parent = fscore::parent_of(path);
    if (!parent || !text::valid_utf8(*parent)) return op_fail("invalidPath", "no parent dir: " + path);
    dir = std::move(*parent);
  }
  // cmd cannot quote a double quote or a line break: such a folder would
  // end the quoted text and run the rest as commands.
  if (uses_placeholder(*templates, "{dir_cmd}") && dir.find_first_of("\"\r\n") != std::string::npos)
    return op_fail("invalidPath", "folder name cannot be quoted for cmd: " + dir);

  std::vector<std::string> args = resolve_args(*templates, dir, path);
  log::info(kLogTarget, "quick launch open", {{"program", program}, {"entry", entry_id}});
  // Success means only that the program was started; how it ends later is not seen here.
  if (auto started = spawn::start_detached(program, args, dir); !started) {
    std::string message = "spawn " + program + " failed: " + os::error_text(started.error());
    log::warn(kLogTarget, "quick launch command error", {{"message", message}});
    return op_fail("io", std::move(message));
  }
  return {};
}

}  // namespace tw::quick_launch
