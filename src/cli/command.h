// The console commands' arguments: one record per command, holding its
// arguments and options exactly as the command line gave them. Values
// that are checked where they are used (sort keys, view modes, colours ...)
// stay texts here.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::cli {

inline constexpr std::string_view kProgram = "tarnwick";

// Commands without arguments still get a type of their own, because Command::as tells commands
// apart by type alone.
struct Help {
  bool operator==(const Help&) const = default;
};
struct Version {
  bool operator==(const Version&) const = default;
};

// The initialisers are the values a command has when its option is absent. An empty limit means
// that --limit was not given, which stays distinct from a limit of 0.
struct List {
  std::string path;
  bool all = false;
  std::string sort = "name";
  std::string dir = "asc";
  std::optional<uint64_t> limit;
  bool operator==(const List&) const = default;
};

// "copy" and "move".
struct Transfer {
  // Holds the command word itself, since both words share this record and one runner.
  std::string action;
  std::string src;
  std::string dest;
  bool overwrite = false;
  bool operator==(const Transfer&) const = default;
};

struct RenameBatch {
  // Path of the JSON plan file given to --batch, not the JSON text.
  std::string plan;
  bool dry_run = false;
  bool operator==(const RenameBatch&) const = default;
};

struct Sync {
  std::string left;
  std::string right;
  // "ltr", "rtl" or "both"; by the usage text, "both" merges the two sides with the newer file
  // winning, and delete_extras is meant for the one-way directions.
  std::string direction = "ltr";
  bool delete_extras = false;
  bool dry_run = false;
  bool operator==(const Sync&) const = default;
};

// ---- remote connections ----------------------------------------------------

struct RemoteAdd {
  std::string name;
  std::string host;
  uint16_t port = 22;
  std::string user;
  std::string auth = "password";
  // Path of the private key, which the usage text requires when auth is "key".
  std::string key;
  // Optional, so that a missing --password differs from an empty one.
  std::optional<std::string> password;
  bool operator==(const RemoteAdd&) const = default;
};
struct RemoteList {
  bool operator==(const RemoteList&) const = default;
};
struct RemoteShow {
  std::string name;
  bool operator==(const RemoteShow&) const = default;
};
// An empty optional means that the option was not given, so a field to leave alone differs from
// one set to an empty text. With `--port 2222` alone, port holds 2222 and the other optionals stay
// empty.
struct RemoteUpdate {
  std::string name;
  std::optional<std::string> rename, host;
  std::optional<uint16_t> port;
  std::optional<std::string> user, auth, key, password;
  // Needs a flag of its own, because an empty password above already means "not mentioned".
  bool clear_password = false;
  bool operator==(const RemoteUpdate&) const = default;
};
struct RemoteRemove {
  std::string name;
  bool operator==(const RemoteRemove&) const = default;
};
struct RemoteTest {
  std::string name;
  // Overrides the saved password for this one test.
  std::optional<std::string> password;
  bool operator==(const RemoteTest&) const = default;
};
struct RemoteLs {
  std::string name;
  // The path may be left out on the command line, and the listing then starts at the remote root.
  std::string path = "/";
  bool all = false;
  std::string sort = "name";
  std::string dir = "asc";
  std::optional<uint64_t> limit;
  bool operator==(const RemoteLs&) const = default;
};
struct RemoteDownload {
  std::string name;
  std::string remote_path;
  std::string local_dir;
  bool overwrite = false;
  bool operator==(const RemoteDownload&) const = default;
};
// The members follow the command line, where the local path comes before the connection name;
// RemoteDownload has the name first.
struct RemoteUpload {
  std::string local_path;
  std::string name;
  std::string remote_dir;
  bool overwrite = false;
  bool operator==(const RemoteUpload&) const = default;
};

// ---- shelf -----------------------------------------------------------------

struct ShelfAdd {
  // The paths as typed; the dropping of duplicates and the cap of 500 that the usage text promises
  // are not applied in this record.
  std::vector<std::string> paths;
  bool operator==(const ShelfAdd&) const = default;
};
struct ShelfList {
  bool operator==(const ShelfList&) const = default;
};
struct ShelfRemove {
  std::vector<std::string> paths;
  bool operator==(const ShelfRemove&) const = default;
};
struct ShelfClear {
  bool operator==(const ShelfClear&) const = default;
};
// "copy" and "move".
struct ShelfTransfer {
  // There is no source member, because the whole shelf is what gets copied or moved.
  std::string action;
  std::string dest;
  bool overwrite = false;
  bool operator==(const ShelfTransfer&) const = default;
};

// ---- quick launch ----------------------------------------------------------

struct QlList {
  bool operator==(const QlList&) const = default;
};
struct QlOpen {
  std::string id;
  std::string path;
  bool operator==(const QlOpen&) const = default;
};
// "add" and "update" share their fields.
struct QlEntry {
  // Wrapped by QlAdd and QlUpdate rather than used directly, so that the two commands remain
  // different types for Command::as.
  std::string id;
  std::string name;
  std::string program;
  // One element for each --arg: `--arg a --arg b` gives two.
  std::vector<std::string> args;
  std::string scope = "both";
  bool operator==(const QlEntry&) const = default;
};
struct QlAdd {
  QlEntry entry;
  bool operator==(const QlAdd&) const = default;
};
struct QlUpdate {
  QlEntry entry;
  bool operator==(const QlUpdate&) const = default;
};
struct QlRemove {
  std::string id;
  bool operator==(const QlRemove&) const = default;
};
// "enable" and "disable".
struct QlSetEnabled {
  std::string id;
  // The word becomes a bool here, while Transfer::action keeps it as text.
  bool enabled = true;
  bool operator==(const QlSetEnabled&) const = default;
};

// ---- templates -------------------------------------------------------------

struct TemplateList {
  bool operator==(const TemplateList&) const = default;
};
struct TemplateNew {
  std::string dir;
  std::string name;
  bool operator==(const TemplateNew&) const = default;
};

// ---- colour rules ----------------------------------------------------------

struct ColorList {
  bool operator==(const ColorList&) const = default;
};
// Shared by ColorAdd and ColorUpdate in the way QlEntry is, with a wrapper type for each command.
struct ColorFields {
  std::string id;
  std::string kind;
  std::string value;
  std::string color;
  bool operator==(const ColorFields&) const = default;
};
struct ColorAdd {
  ColorFields rule;
  bool operator==(const ColorAdd&) const = default;
};
struct ColorUpdate {
  ColorFields rule;
  bool operator==(const ColorUpdate&) const = default;
};
struct ColorRemove {
  std::string id;
  bool operator==(const ColorRemove&) const = default;
};
struct ColorMove {
  std::string id;
  // True for "up", false for "down".
  bool up = true;
  bool operator==(const ColorMove&) const = default;
};

// ---- shortcuts -------------------------------------------------------------

struct ShortcutList {
  bool operator==(const ShortcutList&) const = default;
};
struct ShortcutSet {
  std::string action;
  // The key combination as one text, such as Ctrl+Shift+R.
  std::string combo;
  bool operator==(const ShortcutSet&) const = default;
};
struct ShortcutClear {
  std::string action;
  bool operator==(const ShortcutClear&) const = default;
};

// ---- side-bar groups -------------------------------------------------------

struct GroupList {
  bool operator==(const GroupList&) const = default;
};
struct GroupAdd {
  std::string name;
  bool operator==(const GroupAdd&) const = default;
};
struct GroupRename {
  std::string id;
  std::string name;
  bool operator==(const GroupRename&) const = default;
};
struct GroupRemove {
  std::string id;
  bool operator==(const GroupRemove&) const = default;
};
// The id is the group's; an item inside it is named by its path, here and in GroupItemRemove.
struct GroupItemAdd {
  std::string id;
  std::string path;
  bool operator==(const GroupItemAdd&) const = default;
};
struct GroupItemRemove {
  std::string id;
  std::string path;
  bool operator==(const GroupItemRemove&) const = default;
};

// ---- folder views ----------------------------------------------------------

struct FolderViewList {
  bool operator==(const FolderViewList&) const = default;
};
struct FolderViewSet {
  std::string path;
  // Only the settings named on the command line hold a value, so an override can cover the sort
  // key alone. PresetAdd differs: it describes a complete view and has a default for each setting.
  std::optional<std::string> view, sort, dir, group;
  bool operator==(const FolderViewSet&) const = default;
};
struct FolderViewClear {
  std::string path;
  bool operator==(const FolderViewClear&) const = default;
};

// ---- view presets ----------------------------------------------------------

struct PresetList {
  bool operator==(const PresetList&) const = default;
};
struct PresetAdd {
  std::string name;
  std::string view = "details";
  std::string sort = "name";
  std::string dir = "asc";
  std::string group = "none";
  // A comma-separated list kept as one text; the default names three columns.
  std::string columns = "size,mtime,type";
  bool operator==(const PresetAdd&) const = default;
};
struct PresetRename {
  std::string id;
  std::string name;
  bool operator==(const PresetRename&) const = default;
};
struct PresetRemove {
  std::string id;
  bool operator==(const PresetRemove&) const = default;
};

// ---- single-path commands --------------------------------------------------

struct Open {
  std::string path;
  bool reveal = false;
  bool operator==(const Open&) const = default;
};
struct Trash {
  std::string path;
  bool operator==(const Trash&) const = default;
};
struct Search {
  std::string dir;
  std::string query;
  bool all = false;
  // Stays empty without --limit; the 500 that the usage text names as the default is not filled in
  // here.
  std::optional<uint64_t> limit;
  bool operator==(const Search&) const = default;
};
struct Preview {
  std::string path;
  bool operator==(const Preview&) const = default;
};
// One folder and two names instead of two paths, so the command renames within a folder.
struct RenameOne {
  std::string dir;
  std::string old_name;
  std::string new_name;
  bool operator==(const RenameOne&) const = default;
};

// ---- favourites, log, drives -----------------------------------------------

struct FavList {
  bool operator==(const FavList&) const = default;
};
struct FavAdd {
  std::string path;
  bool operator==(const FavAdd&) const = default;
};
struct FavRemove {
  std::string path;
  bool operator==(const FavRemove&) const = default;
};

struct Log {
  // The same 20 stands in the usage text of `log`; change both together.
  uint64_t count = 20;
  bool operator==(const Log&) const = default;
};
struct Drives {
  bool operator==(const Drives&) const = default;
};

// Command holds only a pointer to a row, so this declaration is enough.
struct Row;
// A parsed command: its arguments, of its row's command type, and the row
// that read them, whose runner carries them out.
struct Command {
  std::any args;
  // Not owned. The table in command_rows() lives until the program exits, so a pointer into it
  // stays valid in copies of the command.
  const Row* row = nullptr;

  // The arguments as `L`, or null when the command is of another type.
  template <class L>
  const L* as() const {
    // The match is on the exact type: a command holding a ShelfTransfer gives null for
    // as<Transfer>(), however alike their members are. Empty args give null too. The result points
    // into args, so it must not outlive this command or a new value assigned to args.
    return std::any_cast<L>(&args);
  }
};

}  // namespace tw::cli
