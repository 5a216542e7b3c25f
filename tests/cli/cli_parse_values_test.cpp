// What the parser builds for command lines whose effect the program does
// not show on its own output: values taken verbatim, defaults, skipped and
// ignored words.
#include <gtest/gtest.h>

#include "cli/parse_args.h"

namespace tw::cli {
namespace {

CliCommand parse(std::vector<std::string> args) {
  auto r = parse_args(args);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : CliCommand{};
}

template <class Sub, class Family>
Sub sub_of(std::vector<std::string> args) {
  CliCommand c = parse(std::move(args));
  EXPECT_TRUE(std::holds_alternative<Family>(c));
  if (!std::holds_alternative<Family>(c)) return {};
  const auto& sub = std::get<Family>(c).sub;
  EXPECT_TRUE(std::holds_alternative<Sub>(sub));
  return std::holds_alternative<Sub>(sub) ? std::get<Sub>(sub) : Sub{};
}

TEST(CliParseValues, TopLevelCommands) {
  EXPECT_EQ(parse({}), CliCommand(Help{}));
  // "--sort" takes the next word even when it looks like an option.
  EXPECT_EQ(parse({"list", "p", "--sort", "--all"}), CliCommand(List{"p", false, "--all", "asc", std::nullopt}));
  EXPECT_EQ(parse({"list", "--all"}), CliCommand(List{"--all", false, "name", "asc", std::nullopt}));
  EXPECT_EQ(parse({"list", "p", "-a", "--dir", "DESC", "--limit", "+5", "--limit", "7", "--all"}),
            CliCommand(List{"p", true, "name", "DESC", 7}));
  EXPECT_EQ(parse({"list", "p", "--limit", "18446744073709551615"}),
            CliCommand(List{"p", false, "name", "asc", UINT64_MAX}));
  EXPECT_EQ(parse({"move", "a", "b", "-y"}), CliCommand(Transfer{"move", "a", "b", true}));
  EXPECT_EQ(parse({"copy", "a", "b"}), CliCommand(Transfer{"copy", "a", "b", false}));
  EXPECT_EQ(parse({"rename", "-n", "--batch", "p.json"}), CliCommand(RenameBatch{"p.json", true}));
  EXPECT_EQ(parse({"rename", "--batch", "a", "--batch", "b"}), CliCommand(RenameBatch{"b", false}));
  EXPECT_EQ(parse({"rename", "one", "d", "a", "b", "ignored"}), CliCommand(PathCmd{RenameOne{"d", "a", "b"}}));
  EXPECT_EQ(parse({"sync", "l", "r", "--delete", "-d", "both", "-n", "--dry-run"}),
            CliCommand(Sync{"l", "r", "both", true, true}));
  EXPECT_EQ(parse({"open", "p", "-r"}), CliCommand(PathCmd{Open{"p", true}}));
  EXPECT_EQ(parse({"search", "d", "q", "--all", "--limit", "3"}), CliCommand(PathCmd{Search{"d", "q", true, 3}}));
  EXPECT_EQ(parse({"log"}), CliCommand(Log{20}));
  EXPECT_EQ(parse({"log", "3", "x"}), CliCommand(Log{3}));
  EXPECT_EQ(parse({"log", "3", "4"}), CliCommand(Log{3}));
}

TEST(CliParseValues, Remote) {
  RemoteAdd add = sub_of<RemoteAdd, Remote>({"remote", "add", " srv ", "h", "--port", "2222", "--user", "u", "--auth",
                                             "key", "--key", "/k", "--password", "--p"});
  EXPECT_EQ(add, (RemoteAdd{" srv ", "h", 2222, "u", "key", "/k", "--p"}));
  EXPECT_EQ((sub_of<RemoteAdd, Remote>({"remote", "add", "s", "h"})),
            (RemoteAdd{"s", "h", 22, "", "password", "", {}}));
  EXPECT_EQ((sub_of<RemoteShow, Remote>({"remote", "show", "s", "extra"})), RemoteShow{"s"});
  EXPECT_EQ((sub_of<RemoteList, Remote>({"remote", "list", "extra"})), RemoteList{});

  RemoteUpdate up = sub_of<RemoteUpdate, Remote>({"remote", "update", "s", "--rename", "t", "--host", "h2", "--port",
                                                  "23", "--auth", "password", "--clear-password"});
  EXPECT_EQ(up.rename, "t");
  EXPECT_EQ(up.host, "h2");
  EXPECT_EQ(up.port, 23);
  EXPECT_EQ(up.auth, "password");
  EXPECT_FALSE(up.user || up.key || up.password);
  EXPECT_TRUE(up.clear_password);

  // The word after the name is the path unless it looks like a long option;
  // the scan reads it too and skips what is not an option of ls.
  EXPECT_EQ((sub_of<RemoteLs, Remote>({"remote", "ls", "s", "--all"})),
            (RemoteLs{"s", "/", true, "name", "asc", std::nullopt}));
  EXPECT_EQ((sub_of<RemoteLs, Remote>({"remote", "ls", "s", "-a"})),
            (RemoteLs{"s", "-a", true, "name", "asc", std::nullopt}));
  EXPECT_EQ((sub_of<RemoteLs, Remote>({"remote", "ls", "s", "/x", "junk", "--sort", "size", "--dir", "desc", "--limit",
                                       "0", "--junk"})),
            (RemoteLs{"s", "/x", false, "size", "desc", 0}));
  EXPECT_EQ((sub_of<RemoteDownload, Remote>({"remote", "download", "s", "/r", "l", "--overwrite"})),
            (RemoteDownload{"s", "/r", "l", true}));
  EXPECT_EQ((sub_of<RemoteUpload, Remote>({"remote", "upload", "l", "s", "/r/"})),
            (RemoteUpload{"l", "s", "/r/", false}));
  EXPECT_EQ((sub_of<RemoteTest, Remote>({"remote", "test", "s", "--password", "a", "--password", "b"})),
            (RemoteTest{"s", "b"}));
}

TEST(CliParseValues, StoredRecordFamilies) {
  EXPECT_EQ((sub_of<ShelfAdd, Shelf>({"shelf", "add", "-", "a b", "-x"})), (ShelfAdd{{"-", "a b", "-x"}}));
  EXPECT_EQ((sub_of<ShelfTransfer, Shelf>({"shelf", "move", "d", "-y"})), (ShelfTransfer{"move", "d", true}));
  EXPECT_EQ((sub_of<ShelfList, Shelf>({"shelf", "list", "x"})), ShelfList{});

  QlAdd add = sub_of<QlAdd, Ql>(
      {"ql", "add", "c-1", "Name", "prog", "--arg", "{path}", "--scope", "dir", "--arg", "--flag", "--scope", "file"});
  EXPECT_EQ(add.entry, (QlEntry{"c-1", "Name", "prog", {"{path}", "--flag"}, "file"}));
  EXPECT_EQ((sub_of<QlUpdate, Ql>({"ql", "update", "c-1", "N", "p"})).entry, (QlEntry{"c-1", "N", "p", {}, "both"}));
  EXPECT_EQ((sub_of<QlSetEnabled, Ql>({"ql", "disable", "vscode", "x"})), (QlSetEnabled{"vscode", false}));
  EXPECT_EQ((sub_of<QlSetEnabled, Ql>({"ql", "enable", "vscode"})), (QlSetEnabled{"vscode", true}));
  EXPECT_EQ((sub_of<QlOpen, Ql>({"ql", "open", "id", "/p"})), (QlOpen{"id", "/p"}));

  EXPECT_EQ((sub_of<TemplateNew, Template>({"template", "new", "d", "n.txt", "x"})), (TemplateNew{"d", "n.txt"}));
  EXPECT_EQ((sub_of<ColorAdd, Color>({"color", "add", "r", "ext", "txt", "mauve"})).rule,
            (ColorFields{"r", "ext", "txt", "mauve"}));
  EXPECT_EQ((sub_of<ColorMove, Color>({"color", "move", "r", "down"})), (ColorMove{"r", false}));
  EXPECT_EQ((sub_of<ShortcutSet, Shortcut>({"shortcut", "set", "rename", "Ctrl+Shift+R"})),
            (ShortcutSet{"rename", "Ctrl+Shift+R"}));
  EXPECT_EQ((sub_of<GroupItemRemove, Group>({"group", "item-remove", "sg-1", "/p"})), (GroupItemRemove{"sg-1", "/p"}));

  FolderViewSet fv =
      sub_of<FolderViewSet, FolderViewCmd>({"folderview", "set", "/p", "--sort", "size", "--group", "x"});
  EXPECT_EQ(fv, (FolderViewSet{"/p", std::nullopt, "size", std::nullopt, "x"}));
  EXPECT_EQ((sub_of<PresetAdd, Preset>({"preset", "add", "P"})),
            (PresetAdd{"P", "details", "name", "asc", "none", "size,mtime,type"}));
  EXPECT_EQ((sub_of<PresetAdd, Preset>({"preset", "add", "P", "--columns", "size", "--view", "icons"})),
            (PresetAdd{"P", "icons", "name", "asc", "none", "size"}));
  EXPECT_EQ((sub_of<FavRemove, Fav>({"fav", "remove", "/p", "x"})), FavRemove{"/p"});
}

}  // namespace
}  // namespace tw::cli
