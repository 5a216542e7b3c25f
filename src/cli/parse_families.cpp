// The parsers of the command families with sub-commands. Each gets the
// words after the family word; the first is the sub-command.
#include "cli/parse_args.h"
#include "cli/parse_words.h"
#include "support/json_fwd.h"
#include "support/try.h"

namespace tw::cli {

namespace {

using namespace words;

std::unexpected<std::string> unknown_sub(std::string_view family, std::string_view word) {
  return fail("未知 " + std::string(family) + " 子命令: " + std::string(word));
}

// "<family> <sub> 缺少参数" unless the sub-command has `count` positional words.
std::expected<void, std::string> need(Words w, size_t count, std::string_view family) {
  if (w.size() < count + 1) return fail(std::string(family) + " " + w[0] + " 缺少参数");
  return {};
}

// The sub-command's record made of its `N` positional words, in order.
template <class S, size_t N>
std::expected<S, std::string> positional(Words w, std::string_view family) {
  TRY(need(w, N, family));
  return [&]<size_t... I>(std::index_sequence<I...>) { return S{w[I + 1]...}; }(std::make_index_sequence<N>{});
}

// Reads one of "--view", "--sort", "--dir", "--group" at `i` into `c`;
// false when the word is none of them.
template <class C>
std::expected<bool, std::string> view_option(Words w, size_t& i, C& c) {
  const std::string& o = w[i];
  auto* field = o == "--view"    ? &c.view
                : o == "--sort"  ? &c.sort
                : o == "--dir"   ? &c.dir
                : o == "--group" ? &c.group
                                 : nullptr;
  if (!field) return false;
  *field = TRY(option_value(w, i, o));
  return true;
}

std::expected<std::string, std::string> auth_value(Words w, size_t& i, bool wrapped) {
  std::string v = TRY(option_value(w, i, "--auth"));
  if (v == "password" || v == "key") return v;
  // "remote update" names the value as the optional it was read into.
  return fail("--auth 仅支持 password|key: " + (wrapped ? "Some(" + json::debug_string(v) + ")" : v));
}

std::expected<RemoteAdd, std::string> remote_add(Words w) {
  TRY(need(w, 2, "remote"));
  RemoteAdd c;
  c.name = w[1];
  c.host = w[2];
  for (size_t i = 3; i < w.size(); ++i) {
    const std::string& o = w[i];
    if (o == "--port") c.port = TRY(port_value(w, i));
    else if (o == "--user") c.user = TRY(option_value(w, i, "--user"));
    else if (o == "--auth") c.auth = TRY(auth_value(w, i, false));
    else if (o == "--key") c.key = TRY(option_value(w, i, "--key"));
    else if (o == "--password") c.password = TRY(option_value(w, i, "--password"));
    else return unknown_option(o);
  }
  return c;
}

std::expected<RemoteUpdate, std::string> remote_update(Words w) {
  TRY(need(w, 1, "remote"));
  if (w.size() == 2) return fail("remote update 至少需要一个补丁选项");
  RemoteUpdate c;
  c.name = w[1];
  for (size_t i = 2; i < w.size(); ++i) {
    const std::string& o = w[i];
    if (o == "--rename") c.rename = TRY(option_value(w, i, "--rename"));
    else if (o == "--host") c.host = TRY(option_value(w, i, "--host"));
    else if (o == "--port") c.port = TRY(port_value(w, i));
    else if (o == "--user") c.user = TRY(option_value(w, i, "--user"));
    else if (o == "--auth") c.auth = TRY(auth_value(w, i, true));
    else if (o == "--key") c.key = TRY(option_value(w, i, "--key"));
    else if (o == "--password") c.password = TRY(option_value(w, i, "--password"));
    else if (o == "--clear-password") c.clear_password = true;
    else return unknown_option(o);
  }
  if (c.clear_password && c.password) return fail("--clear-password 与 --password 互斥");
  return c;
}

// remote ls <name> [path] [options]: a word after the name that does not
// look like a long option is the path, and the scan still reads it; words
// that are no option of ls are passed over.
std::expected<RemoteLs, std::string> remote_ls(Words w) {
  TRY(need(w, 1, "remote"));
  RemoteLs c;
  c.name = w[1];
  if (w.size() > 2 && !looks_like_long_option(w[2])) c.path = w[2];
  for (size_t i = 2; i < w.size(); ++i) TRY(listing_option(w, i, c));
  return c;
}

// The "-y"/"--overwrite" flag over the words from `from` on.
std::expected<bool, std::string> overwrite_flag(Words w, size_t from) {
  bool overwrite = false;
  for (size_t i = from; i < w.size(); ++i) {
    if (w[i] == "-y" || w[i] == "--overwrite") overwrite = true;
    else return unknown_option(w[i]);
  }
  return overwrite;
}

std::expected<QlEntry, std::string> ql_entry(Words w) {
  TRY(need(w, 3, "ql"));
  QlEntry e;
  e.id = w[1];
  e.name = w[2];
  e.program = w[3];
  for (size_t i = 4; i < w.size(); ++i) {
    const std::string& o = w[i];
    if (o == "--arg") {
      e.args.push_back(TRY(option_value(w, i, "--arg")));
    } else if (o == "--scope") {
      e.scope = TRY(option_value(w, i, "--scope"));
      if (e.scope != "dir" && e.scope != "file" && e.scope != "both")
        return fail("--scope 仅支持 dir|file|both: " + e.scope);
    } else {
      return unknown_option(o);
    }
  }
  return e;
}

}  // namespace

std::expected<Remote, std::string> parse_remote(Words w) {
  const std::string& sub = w[0];
  if (sub == "add") return Remote{TRY(remote_add(w))};
  if (sub == "list") return Remote{RemoteList{}};
  if (sub == "show") return Remote{TRY((positional<RemoteShow, 1>(w, "remote")))};
  if (sub == "update") return Remote{TRY(remote_update(w))};
  if (sub == "remove") return Remote{TRY((positional<RemoteRemove, 1>(w, "remote")))};
  if (sub == "test") {
    TRY(need(w, 1, "remote"));
    RemoteTest c{w[1], std::nullopt};
    for (size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "--password") c.password = TRY(option_value(w, i, "--password"));
      else return unknown_option(w[i]);
    }
    return Remote{c};
  }
  if (sub == "ls") return Remote{TRY(remote_ls(w))};
  if (sub == "download") {
    TRY(need(w, 3, "remote"));
    const bool overwrite = TRY(overwrite_flag(w, 4));
    return Remote{RemoteDownload{w[1], w[2], w[3], overwrite}};
  }
  if (sub == "upload") {
    TRY(need(w, 3, "remote"));
    const bool overwrite = TRY(overwrite_flag(w, 4));
    return Remote{RemoteUpload{w[1], w[2], w[3], overwrite}};
  }
  return unknown_sub("remote", sub);
}

std::expected<Shelf, std::string> parse_shelf(Words w) {
  const std::string& sub = w[0];
  if (sub == "add" || sub == "remove") {
    std::vector<std::string> paths(w.begin() + 1, w.end());
    if (paths.empty()) return fail("shelf " + sub + " 至少需要一个路径");
    for (const std::string& p : paths)
      if (looks_like_long_option(p)) return fail("shelf " + sub + " 路径不能以 -- 开头: " + p);
    if (sub == "add") return Shelf{ShelfAdd{std::move(paths)}};
    return Shelf{ShelfRemove{std::move(paths)}};
  }
  if (sub == "list") return Shelf{ShelfList{}};
  if (sub == "clear") return Shelf{ShelfClear{}};
  if (sub == "copy" || sub == "move") {
    if (w.size() < 2) return fail("shelf " + sub + " 需要 <dest_dir>");
    const bool overwrite = TRY(overwrite_flag(w, 2));
    return Shelf{ShelfTransfer{sub, w[1], overwrite}};
  }
  return unknown_sub("shelf", sub);
}

std::expected<Ql, std::string> parse_ql(Words w) {
  const std::string& sub = w[0];
  if (sub == "list") return Ql{QlList{}};
  if (sub == "open") return Ql{TRY((positional<QlOpen, 2>(w, "ql")))};
  if (sub == "add") return Ql{QlAdd{TRY(ql_entry(w))}};
  if (sub == "update") return Ql{QlUpdate{TRY(ql_entry(w))}};
  if (sub == "remove") return Ql{TRY((positional<QlRemove, 1>(w, "ql")))};
  if (sub == "enable" || sub == "disable") {
    TRY(need(w, 1, "ql"));
    return Ql{QlSetEnabled{w[1], sub == "enable"}};
  }
  return unknown_sub("ql", sub);
}

std::expected<Template, std::string> parse_template(Words w) {
  const std::string& sub = w[0];
  if (sub == "list") return Template{TemplateList{}};
  if (sub == "new") {
    if (w.size() < 2) return fail("template new 需要 <dir>");
    if (w.size() < 3) return fail("template new 需要 <name>（模板文件名）");
    return Template{TemplateNew{w[1], w[2]}};
  }
  return unknown_sub("template", sub);
}

std::expected<Color, std::string> parse_color(Words w) {
  const std::string& sub = w[0];
  if (sub == "list") return Color{ColorList{}};
  if (sub == "add") return Color{ColorAdd{TRY((positional<ColorFields, 4>(w, "color")))}};
  if (sub == "update") return Color{ColorUpdate{TRY((positional<ColorFields, 4>(w, "color")))}};
  if (sub == "remove") return Color{TRY((positional<ColorRemove, 1>(w, "color")))};
  if (sub == "move") {
    TRY(need(w, 2, "color"));
    if (w[2] != "up" && w[2] != "down") return fail("color move 方向仅支持 up|down: " + w[2]);
    return Color{ColorMove{w[1], w[2] == "up"}};
  }
  return unknown_sub("color", sub);
}

std::expected<Shortcut, std::string> parse_shortcut(Words w) {
  const std::string& sub = w[0];
  if (sub == "list") return Shortcut{ShortcutList{}};
  if (sub == "set") return Shortcut{TRY((positional<ShortcutSet, 2>(w, "shortcut")))};
  if (sub == "clear") return Shortcut{TRY((positional<ShortcutClear, 1>(w, "shortcut")))};
  return unknown_sub("shortcut", sub);
}

std::expected<Group, std::string> parse_group(Words w) {
  const std::string& sub = w[0];
  if (sub == "list") return Group{GroupList{}};
  if (sub == "add") return Group{TRY((positional<GroupAdd, 1>(w, "group")))};
  if (sub == "rename") return Group{TRY((positional<GroupRename, 2>(w, "group")))};
  if (sub == "remove") return Group{TRY((positional<GroupRemove, 1>(w, "group")))};
  if (sub == "item-add") return Group{TRY((positional<GroupItemAdd, 2>(w, "group")))};
  if (sub == "item-remove") return Group{TRY((positional<GroupItemRemove, 2>(w, "group")))};
  return unknown_sub("group", sub);
}

std::expected<FolderViewCmd, std::string> parse_folderview(Words w) {
  const std::string& sub = w[0];
  if (sub == "list") return FolderViewCmd{FolderViewList{}};
  if (sub == "set") {
    TRY(need(w, 1, "folderview"));
    if (w.size() == 2) return fail("folderview set 至少需要一个 --view/--sort/--dir/--group");
    FolderViewSet c;
    c.path = w[1];
    for (size_t i = 2; i < w.size(); ++i)
      if (!TRY(view_option(w, i, c))) return unknown_option(w[i]);
    return FolderViewCmd{c};
  }
  if (sub == "clear") return FolderViewCmd{TRY((positional<FolderViewClear, 1>(w, "folderview")))};
  return unknown_sub("folderview", sub);
}

std::expected<Preset, std::string> parse_preset(Words w) {
  const std::string& sub = w[0];
  if (sub == "list") return Preset{PresetList{}};
  if (sub == "add") {
    TRY(need(w, 1, "preset"));
    PresetAdd c;
    c.name = w[1];
    for (size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "--columns") c.columns = TRY(option_value(w, i, "--columns"));
      else if (!TRY(view_option(w, i, c))) return unknown_option(w[i]);
    }
    return Preset{c};
  }
  if (sub == "rename") return Preset{TRY((positional<PresetRename, 2>(w, "preset")))};
  if (sub == "remove") return Preset{TRY((positional<PresetRemove, 1>(w, "preset")))};
  return unknown_sub("preset", sub);
}

std::expected<Fav, std::string> parse_fav(Words w) {
  const std::string& sub = w[0];
  if (sub == "list") return Fav{FavList{}};
  if (sub == "add" || sub == "remove") {
    if (w.size() < 2) return fail("fav " + sub + " 需要 <path>");
    if (sub == "add") return Fav{FavAdd{w[1]}};
    return Fav{FavRemove{w[1]}};
  }
  return unknown_sub("fav", sub);
}

}  // namespace tw::cli
