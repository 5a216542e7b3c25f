/*
 * Sets and clears per-folder view settings by command and compares the stored map, the replies and
 * the log. A patch is merged into the entry found under the folder's key, which is derived from
 * the path and can differ from what the caller typed. The steps of a test share one harness, so
 * later patches build on earlier ones. Refused commands must leave the state and the log as they
 * were.
 */
#include <gtest/gtest.h>

#include "helpers/harness.h"
#include "helpers/store_steps.h"
#include "store/state.h"

namespace tw::test {
namespace {

// The patch goes in as raw JSON text, so a test can also send null, a bare string or a wrongly
// typed field. The path is quoted, which escapes its backslashes.
std::string set_args(const std::string& path, std::string_view patch_json) {
  return R"({"path":)" + json::quote(path) + R"(,"patch":)" + std::string(patch_json) + "}";
}

TEST(FolderViewCommands, Steps) {
  Harness h;
  const std::string group_msg = R"(group by must be one of ["none", "kind", "date", "ext"])";
  const std::string arg = "invalid args `patch` for command `folder_view_set_cmd`: ";
  // Patches with two bad fields pin the order of the checks: view mode before sort key, sort key
  // before sort direction. A path of three backslashes has nothing left once the trailing ones are
  // dropped, so it is refused like an empty one.
  run_steps(
      h, {
             {"folder_view_set_cmd", set_args("C:\\Data\\", R"({"viewMode":"icons"})")},
             {"folder_view_set_cmd", set_args("c:\\data", R"({"sortBy":"size","foo":1})")},
             {"folder_view_set_cmd", set_args("/Users/a/", R"({"sortDir":"desc"})")},
             {"folder_view_set_cmd", set_args("/Users/a/", R"({"groupBy":"date"})")},
             {"folder_view_set_cmd", set_args("/Users/a", R"({"viewMode":null,"sortBy":"name"})")},
             {"folder_view_clear_cmd", R"({"path":"/nowhere"})"},
             {"folder_view_set_cmd", set_args("\\\\\\", R"({"viewMode":"icons"})"), "invalidPath", "empty folder path"},
             {"folder_view_set_cmd", set_args("", "{}"), "invalidPath", "empty folder path"},
             {"folder_view_set_cmd", set_args("/x", R"({"viewMode":"Details","sortBy":"bad"})"), "invalidEntry",
              "view mode must be details|icons|columns, got: Details"},
             {"folder_view_set_cmd", set_args("/x", R"({"sortBy":"bad","sortDir":"DESC"})"), "invalidEntry",
              "sort key must be name|size|mtime|type, got: bad"},
             {"folder_view_set_cmd", set_args("/x", R"({"sortDir":"DESC"})"), "invalidEntry",
              "sort dir must be asc|desc, got: DESC"},
             {"folder_view_set_cmd", set_args("/x", R"({"groupBy":"Kind"})"), "invalidEntry", group_msg},
             {"folder_view_set_cmd", set_args("/x", R"({"groupBy":"kind "})"), "invalidEntry", group_msg},
             {"folder_view_set_cmd", set_args("/x", R"({"viewMode":3})"), kText,
              arg + "invalid type: integer `3`, expected a string"},
             {"folder_view_set_cmd", set_args("/x", "null"), kText,
              arg + "invalid type: null, expected struct FolderViewPatchIn"},
             {"folder_view_set_cmd", set_args("/x", R"("icons")"), kText,
              arg + "invalid type: string \"icons\", expected struct FolderViewPatchIn"},
             {"folder_view_set_cmd", R"({"path":"/x"})", kText,
              "invalid args `patch` for command `folder_view_set_cmd`: command folder_view_set_cmd missing "
              "required key patch"},
         });
  AppState s = stored_state(h);
  // Five accepted sets leave three entries. Keys are in lower case and lose trailing backslashes,
  // so the first two calls meet in c:\data and their fields merge. A trailing slash stays, so
  // /users/a/ and /users/a are separate folders.
  std::map<std::string, FolderView> want = {
      {"c:\\data", FolderView{"icons", "size", std::nullopt, std::nullopt}},
      {"/users/a/", FolderView{std::nullopt, std::nullopt, "desc", "date"}},
      {"/users/a", FolderView{std::nullopt, "name", std::nullopt, std::nullopt}},
  };
  EXPECT_EQ(s.folderViews, want);
  // The set lines carry the view mode of the merged entry: the second call sent only a sort key
  // but still logs icons. Without a view mode the word set is followed by a blank alone. The path
  // is logged as the caller typed it, and clearing an unknown folder is logged as well.
  EXPECT_EQ(log_lines(h), (std::vector<std::string>{"folderView/set icons/C:\\Data\\", "folderView/set icons/c:\\data",
                                                    "folderView/set //Users/a/", "folderView/set //Users/a/",
                                                    "folderView/set //Users/a", "folderView/clear//nowhere"}));

  // All four null removes the entry; the record names the key.
  auto r = h.ok("folder_view_set_cmd",
                set_args("C:\\DATA\\\\", R"({"viewMode":null,"sortBy":null,"sortDir":null,"groupBy":null})"));
  // C:\DATA with two trailing backslashes comes down to the same key as the first two steps.
  EXPECT_FALSE(r["folderViews"].contains("c:\\data"));
  EXPECT_EQ(log_lines(h).back(), "folderView/clear/c:\\data");
  // The stored text writes an absent value as null.
  EXPECT_EQ(r["folderViews"]["/users/a"],
            json::parse(R"({"viewMode":null,"sortBy":"name","sortDir":null,"groupBy":null})").value());
}

TEST(FolderViewCommands, Cap) {
  Harness h;
  AppState s;
  // Fills the map to the cap with /f0 to /f499, already in the lower-case form of a key so that
  // later commands can find them.
  for (int i = 0; i < 500; ++i) s.folderViews["/f" + std::to_string(i)] = FolderView{"icons", {}, {}, {}};
  seed_state(h, s);
  const std::string text = state_text(h);
  run_steps(h, {
                   {"folder_view_set_cmd", set_args("/new", R"({"viewMode":"details"})"), "folderViewFull",
                    "folder view cap 500 reached"},
               });
  // The refused call leaves the seeded text as it was, and no record is written.
  EXPECT_EQ(state_text(h), text);
  EXPECT_TRUE(log_records(h).empty());
  // At the cap an existing folder can still be changed: /F7 has the key /f7, so the count stays at
  // 500. Clearing /new succeeds though it was never stored.
  run_steps(h, {
                   {"folder_view_set_cmd", set_args("/F7", R"({"sortBy":"size"})")},
                   {"folder_view_clear_cmd", R"({"path":"/new"})"},
               });
  EXPECT_EQ(stored_state(h).folderViews.size(), 500u);
  // The patch adds the sort key and keeps the seeded view mode.
  EXPECT_EQ(stored_state(h).folderViews.at("/f7"), (FolderView{"icons", "size", {}, {}}));
}

TEST(FolderViewCommands, OnDisk) {
  Harness h;
  auto reply = h.ok("folder_view_set_cmd", set_args("/a", R"({"viewMode":"columns"})"));
  const std::string text = state_text(h);
  EXPECT_EQ(json::parse(text).value(), reply);
  ASSERT_EQ(log_records(h).size(), 1u);
  EXPECT_EQ(log_lines(h), (std::vector<std::string>{"folderView/set columns//a"}));

  // The folder already has an entry, so this shows that a refused patch leaves the earlier columns
  // setting in place.
  h.err("folder_view_set_cmd", set_args("/a", R"({"viewMode":"list"})"));
  EXPECT_EQ(state_text(h), text);
  EXPECT_EQ(log_records(h).size(), 1u);
}

}  // namespace
}  // namespace tw::test
