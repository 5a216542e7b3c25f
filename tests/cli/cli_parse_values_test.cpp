// What the parser builds for command lines whose effect the program does
// not show on its own output: values taken verbatim, defaults, skipped and
// ignored words.
#include <gtest/gtest.h>

#include "cli/parse_args.h"

namespace tw::cli {
namespace {

// The command the arguments parse to, as `L`.
template <class L>
L parsed(std::vector<std::string> args) {
  // The parser returns either a command or an error text, and the checks below keep these two
  // failures apart.
  auto r = parse_args(args);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  // EXPECT_TRUE records a failure but does not stop, and the fatal ASSERT forms cannot be used in
  // a function that returns a value. Returning a default `L` avoids reading a result that is not
  // there.
  if (!r) return {};
  const L* l = r->as<L>();
  EXPECT_NE(l, nullptr);
  // The command is returned by value because `r`, which holds it, ends with this call.
  return l ? *l : L{};
}

TEST(CliParseValues, TopLevelCommands) {
  EXPECT_EQ(parsed<Help>({}), Help{});
  // "--sort" takes the next word even when it looks like an option.
  EXPECT_EQ(parsed<List>({"list", "p", "--sort", "--all"}), (List{"p", false, "--all", "asc", std::nullopt}));
  // The word after `list` is the path even when it looks like an option, so the flag for all
  // entries stays false.
  EXPECT_EQ(parsed<List>({"list", "--all"}), (List{"--all", false, "name", "asc", std::nullopt}));
  // A repeated option keeps its last value, here 7 and not 5. `DESC` is kept as typed: the parser
  // does not check it.
  EXPECT_EQ(parsed<List>({"list", "p", "-a", "--dir", "DESC", "--limit", "+5", "--limit", "7", "--all"}),
            (List{"p", true, "name", "DESC", 7}));
  // This is the largest 64-bit value, the upper end of what `--limit` accepts.
  EXPECT_EQ(parsed<List>({"list", "p", "--limit", "18446744073709551615"}),
            (List{"p", false, "name", "asc", UINT64_MAX}));
  EXPECT_EQ(parsed<Transfer>({"move", "a", "b", "-y"}), (Transfer{"move", "a", "b", true}));
  EXPECT_EQ(parsed<Transfer>({"copy", "a", "b"}), (Transfer{"copy", "a", "b", false}));
  EXPECT_EQ(parsed<RenameBatch>({"rename", "-n", "--batch", "p.json"}), (RenameBatch{"p.json", true}));
  EXPECT_EQ(parsed<RenameBatch>({"rename", "--batch", "a", "--batch", "b"}), (RenameBatch{"b", false}));
  // `rename one` ignores surplus words, while the batch form refuses them.
  EXPECT_EQ(parsed<RenameOne>({"rename", "one", "d", "a", "b", "ignored"}), (RenameOne{"d", "a", "b"}));
  // `-n` and `--dry-run` set the same flag, so giving both is harmless.
  EXPECT_EQ(parsed<Sync>({"sync", "l", "r", "--delete", "-d", "both", "-n", "--dry-run"}),
            (Sync{"l", "r", "both", true, true}));
  EXPECT_EQ(parsed<Open>({"open", "p", "-r"}), (Open{"p", true}));
  EXPECT_EQ(parsed<Search>({"search", "d", "q", "--all", "--limit", "3"}), (Search{"d", "q", true, 3}));
  EXPECT_EQ(parsed<Log>({"log"}), (Log{20}));
  // `log` reads one word and ignores the rest; without a word the count is 20.
  EXPECT_EQ(parsed<Log>({"log", "3", "x"}), (Log{3}));
  EXPECT_EQ(parsed<Log>({"log", "3", "4"}), (Log{3}));
}

TEST(CliParseValues, Remote) {
  // The spaces around the name survive, so trimming is not the parser's work. `--password` takes
  // `--p` as its value.
  RemoteAdd add = parsed<RemoteAdd>({"remote", "add", " srv ", "h", "--port", "2222", "--user", "u", "--auth", "key",
                                     "--key", "/k", "--password", "--p"});
  EXPECT_EQ(add, (RemoteAdd{" srv ", "h", 2222, "u", "key", "/k", "--p"}));
  // The defaults are port 22, password authentication and no password.
  EXPECT_EQ((parsed<RemoteAdd>({"remote", "add", "s", "h"})), (RemoteAdd{"s", "h", 22, "", "password", "", {}}));
  EXPECT_EQ((parsed<RemoteShow>({"remote", "show", "s", "extra"})), RemoteShow{"s"});
  EXPECT_EQ((parsed<RemoteList>({"remote", "list", "extra"})), RemoteList{});

  // An update carries only what was given.
  RemoteUpdate up = parsed<RemoteUpdate>({"remote", "update", "s", "--rename", "t", "--host", "h2", "--port", "23",
                                          "--auth", "password", "--clear-password"});
  EXPECT_EQ(up.rename, "t");
  EXPECT_EQ(up.host, "h2");
  EXPECT_EQ(up.port, 23);
  EXPECT_EQ(up.auth, "password");
  // Options not given stay empty, which keeps "leave as it is" distinct from a new value.
  EXPECT_FALSE(up.user || up.key || up.password);
  EXPECT_TRUE(up.clear_password);

  // The word after the name is the path unless it looks like a long option;
  // the scan reads it too and skips what is not an option of ls.
  EXPECT_EQ((parsed<RemoteLs>({"remote", "ls", "s", "--all"})),
            (RemoteLs{"s", "/", true, "name", "asc", std::nullopt}));
  // `-a` counts twice here: it has a single dash, so it becomes the path, and the scan then reads
  // it again as the flag.
  EXPECT_EQ((parsed<RemoteLs>({"remote", "ls", "s", "-a"})), (RemoteLs{"s", "-a", true, "name", "asc", std::nullopt}));
  // A limit of 0 is kept as 0 and differs from no limit, which is nullopt.
  EXPECT_EQ((parsed<RemoteLs>(
                {"remote", "ls", "s", "/x", "junk", "--sort", "size", "--dir", "desc", "--limit", "0", "--junk"})),
            (RemoteLs{"s", "/x", false, "size", "desc", 0}));
  EXPECT_EQ((parsed<RemoteDownload>({"remote", "download", "s", "/r", "l", "--overwrite"})),
            (RemoteDownload{"s", "/r", "l", true}));
  EXPECT_EQ((parsed<RemoteUpload>({"remote", "upload", "l", "s", "/r/"})), (RemoteUpload{"l", "s", "/r/", false}));
  EXPECT_EQ((parsed<RemoteTest>({"remote", "test", "s", "--password", "a", "--password", "b"})),
            (RemoteTest{"s", "b"}));
}

TEST(CliParseValues, StoredRecordFamilies) {
  EXPECT_EQ((parsed<ShelfAdd>({"shelf", "add", "-", "a b", "-x"})), (ShelfAdd{{"-", "a b", "-x"}}));
  EXPECT_EQ((parsed<ShelfTransfer>({"shelf", "move", "d", "-y"})), (ShelfTransfer{"move", "d", true}));
  EXPECT_EQ((parsed<ShelfList>({"shelf", "list", "x"})), ShelfList{});

  // `--arg` adds to the list in order, even for a word like `--flag`, while the second `--scope`
  // replaces the first.
  QlAdd add = parsed<QlAdd>(
      {"ql", "add", "c-1", "Name", "prog", "--arg", "{path}", "--scope", "dir", "--arg", "--flag", "--scope", "file"});
  EXPECT_EQ(add.entry, (QlEntry{"c-1", "Name", "prog", {"{path}", "--flag"}, "file"}));
  EXPECT_EQ((parsed<QlUpdate>({"ql", "update", "c-1", "N", "p"})).entry, (QlEntry{"c-1", "N", "p", {}, "both"}));
  // `enable` and `disable` share one type and differ only in its flag.
  EXPECT_EQ((parsed<QlSetEnabled>({"ql", "disable", "vscode", "x"})), (QlSetEnabled{"vscode", false}));
  EXPECT_EQ((parsed<QlSetEnabled>({"ql", "enable", "vscode"})), (QlSetEnabled{"vscode", true}));
  EXPECT_EQ((parsed<QlOpen>({"ql", "open", "id", "/p"})), (QlOpen{"id", "/p"}));

  EXPECT_EQ((parsed<TemplateNew>({"template", "new", "d", "n.txt", "x"})), (TemplateNew{"d", "n.txt"}));
  // The colour name is passed on unchecked.
  EXPECT_EQ((parsed<ColorAdd>({"color", "add", "r", "ext", "txt", "mauve"})).rule,
            (ColorFields{"r", "ext", "txt", "mauve"}));
  // The flag is false for `down`.
  EXPECT_EQ((parsed<ColorMove>({"color", "move", "r", "down"})), (ColorMove{"r", false}));
  EXPECT_EQ((parsed<ShortcutSet>({"shortcut", "set", "rename", "Ctrl+Shift+R"})),
            (ShortcutSet{"rename", "Ctrl+Shift+R"}));
  EXPECT_EQ((parsed<GroupItemRemove>({"group", "item-remove", "sg-1", "/p"})), (GroupItemRemove{"sg-1", "/p"}));

  // Options not given stay nullopt here, whereas `preset add` below fills in a default for each.
  FolderViewSet fv = parsed<FolderViewSet>({"folderview", "set", "/p", "--sort", "size", "--group", "x"});
  EXPECT_EQ(fv, (FolderViewSet{"/p", std::nullopt, "size", std::nullopt, "x"}));
  EXPECT_EQ((parsed<PresetAdd>({"preset", "add", "P"})),
            (PresetAdd{"P", "details", "name", "asc", "none", "size,mtime,type"}));
  // The column list stays one unsplit text at this stage.
  EXPECT_EQ((parsed<PresetAdd>({"preset", "add", "P", "--columns", "size", "--view", "icons"})),
            (PresetAdd{"P", "icons", "name", "asc", "none", "size"}));
  EXPECT_EQ((parsed<FavRemove>({"fav", "remove", "/p", "x"})), FavRemove{"/p"});
}

}  // namespace
}  // namespace tw::cli
