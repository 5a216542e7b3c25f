// The compiled-in application context: serving the embedded pages, the
// permission set and the configured values.
#include "shell/context.h"

#include <gtest/gtest.h>

#include <sodium.h>
#include <cctype>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/user_dirs.h"
#include "services/updater.h"
#include "support/version.h"

namespace tw::context {
namespace {

// Holds the compiled-in context against two references: the front-end build on disk and literal
// values written in the tests. Most tests walk the tables of detail::compiled(), while the
// bad-entry test builds small tables of its own and passes them to lookup. The helpers supply the
// built bytes and find entries by key or by the ends of a key, as script and style names carry a
// hash. A built file that cannot be opened reads as an empty string, not as an error.
std::string dist_file(std::string_view key) {
  std::ifstream in(std::string(TW_FRONTEND_DIST) + std::string(key), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The return type leaves no way to report "none", so a missing key records a failure and yields
// the first entry. The calling test runs on with that wrong entry, and the table must not be
// empty.
const Asset& asset(std::string_view key) {
  for (const Asset& a : detail::compiled().assets) {
    if (a.key == key) return a;
  }
  ADD_FAILURE() << "no asset " << key;
  return detail::compiled().assets.front();
}

// Returns the first match in table order, or an empty string. The two ends are tested separately,
// so whatever stands between them, such as the hash, need not be known here.
std::string key_of(std::string_view prefix, std::string_view ext) {
  for (const Asset& a : detail::compiled().assets) {
    if (a.key.starts_with(prefix) && a.key.ends_with(ext)) return std::string(a.key);
  }
  return "";
}

TEST(ContextLookup, PathsAndFallbacks) {
  std::string main_js = key_of("/assets/main-", ".js");
  ASSERT_FALSE(main_js.empty());
  // Each pair is a requested path and the key that must answer it. The leading slash and ".html"
  // may be left out, and a query or fragment is ignored. A path that names no asset, even a script
  // without its hash, gets the entry page.
  const std::pair<std::string, std::string> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/tray-menu.html", "/tray-menu.html"},
      {"/tray-menu", "/tray-menu.html"},
      {"tray-menu", "/tray-menu.html"},
      {"/tray-menu.html?x=1#top", "/tray-menu.html"},
      {main_js, main_js},
      {"/nope", "/index.html"},
      {"/assets/", "/index.html"},
      {"/assets/main.js", "/index.html"},
      {"/../index.html", "/index.html"},
      {"/INDEX.HTML", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    auto served = lookup(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->key, key) << path;
  }
}

TEST(ContextLookup, EveryAssetDecompressesToTheBuiltFile) {
  const auto& assets = detail::compiled().assets;
  // Two pages, four scripts and two style sheets. A build that adds or drops a file must change
  // this count and the list of names in AssetNamesAndScriptHashes.
  ASSERT_EQ(assets.size(), 8u);
  for (const Asset& a : assets) {
    auto served = lookup(a.key);
    ASSERT_TRUE(served) << a.key;
    std::string want = dist_file(a.key);
    // Stops here when the built file is missing or empty, before its size and bytes are used as
    // the reference.
    ASSERT_FALSE(want.empty()) << a.key;
    EXPECT_EQ(served->body, want) << a.key;
    EXPECT_LT(a.brotli.size(), want.size()) << a.key;
  }
  // Each call decodes afresh: two calls give equal, independent bodies.
  auto first = lookup("/");
  auto second = lookup("/");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, second->body);
  EXPECT_NE(first->body.find("id=\"app\""), std::string::npos);
}

TEST(ContextLookup, ContentTypesFollowTheExtension) {
  for (const Asset& a : detail::compiled().assets) {
    auto served = lookup(a.key);
    ASSERT_TRUE(served);
    // The "?" matches no served type, so an asset with a new extension fails until its type is
    // added here.
    std::string want = a.key.ends_with(".html")  ? "text/html"
                       : a.key.ends_with(".js")  ? "text/javascript"
                       : a.key.ends_with(".css") ? "text/css"
                                                 : "?";
    EXPECT_EQ(served->content_type, want) << a.key;
  }
}

// A table made of real compressed bytes under other keys, with bad entries.
TEST(ContextLookup, UndecodableEntriesCountAsMissing) {
  const Asset& index = asset("/index.html");
  const Asset& tray = asset("/tray-menu.html");
  static const std::uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x42, 0x13, 0x37};
  Asset corrupt{"/a", "text/plain", garbage, 100};
  // A real stream cut in half, so decoding starts well and then runs out of input. Its key makes
  // it a candidate for the folder-like path "/b/".
  Asset truncated{"/b/index.html", "text/html", tray.brotli.first(tray.brotli.size() / 2), tray.size};
  // The stream is whole but the declared size is one byte short: decompress must also refuse a
  // body whose length differs from the entry's size.
  Asset wrong_size{"/c", "text/plain", tray.brotli, tray.size - 1};
  Asset a_html{"/a.html", "text/html", tray.brotli, tray.size};
  Asset b{"/b", "text/html", garbage, 10};
  const Asset table[] = {index, corrupt, a_html, truncated, wrong_size, b};

  EXPECT_FALSE(decompress(corrupt));
  EXPECT_FALSE(decompress(truncated));
  EXPECT_FALSE(decompress(wrong_size));
  EXPECT_TRUE(decompress(a_html));

  auto served = lookup(table, "/a");  // "/a" is bad, "/a.html" is good
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/a.html");
  // The "/a.html" entry carries the tray page's bytes, so this body shows that the entry itself
  // was decoded and the entry page was not served instead.
  EXPECT_EQ(served->body, dist_file("/tray-menu.html"));

  for (std::string_view path : {"/b", "/c", "/b/"}) {  // every candidate bad: the entry page
    served = lookup(table, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->key, "/index.html") << path;
  }

  // With the entry page itself undecodable there is nothing left to fall back to, so lookup
  // returns no value. Other entries are unaffected: "/a" is still answered by "/a.html".
  Asset bad_index{"/index.html", "text/html", garbage, 10};
  const Asset broken[] = {bad_index, a_html};
  EXPECT_FALSE(lookup(broken, "/"));
  EXPECT_FALSE(lookup(broken, "/nope"));
  EXPECT_TRUE(lookup(broken, "/a"));
  EXPECT_FALSE(lookup(std::span<const Asset>{}, "/"));
}

TEST(ContextPermissions, OneHundredOperationsForTheMainWindowOnly) {
  const auto& perms = detail::compiled().permissions;
  ASSERT_EQ(perms.size(), 100u);
  // A set drops repeats, so its size equals the table's only when no operation is listed twice.
  std::set<std::string_view> names;
  std::map<std::string_view, int> families;
  for (const Permission& p : perms) {
    names.insert(p.operation);
    families[p.family]++;
    // Must stop the test on failure, as the next line reads the first window.
    ASSERT_EQ(p.windows.size(), 1u) << p.operation;
    EXPECT_EQ(p.windows[0], "main");
    EXPECT_TRUE(allowed("main", p.operation)) << p.operation;
    EXPECT_FALSE(allowed("tray-menu", p.operation)) << p.operation;
    EXPECT_FALSE(allowed("", p.operation)) << p.operation;
    // Window labels are matched with their case: "Main" is not "main".
    EXPECT_FALSE(allowed("Main", p.operation)) << p.operation;
  }
  EXPECT_EQ(names.size(), 100u);
  // The counts add up to the 100 above. Comparing whole maps also catches a new family or an
  // operation moved from one family to another.
  const std::map<std::string_view, int> want = {{"application", 8}, {"events", 4},    {"images", 5}, {"menus", 22},
                                                {"paths", 8},       {"resources", 1}, {"tray", 12},  {"updater", 4},
                                                {"webviews", 4},    {"windows", 32}};
  EXPECT_EQ(families, want);
}

TEST(ContextPermissions, PageOperationsAndUngrantedOnes) {
  for (std::string_view op : {"minimize", "toggleMaximize", "close", "isMaximized", "startDragging"}) {
    auto name = window_permission(op);
    ASSERT_TRUE(name) << op;
    EXPECT_TRUE(allowed("main", *name)) << op;
    EXPECT_FALSE(allowed("tray-menu", *name)) << op;
  }
  // An operation the page may not ask for has no permission name at all. The loop below checks the
  // second barrier: such permission names are not granted to the main window either, nor is a bare
  // "window:" taken as a prefix.
  EXPECT_FALSE(window_permission("hide"));
  EXPECT_FALSE(window_permission("setSize"));
  for (std::string_view p : {kEmitPermission, kListenPermission, kUnlistenPermission}) {
    EXPECT_TRUE(allowed("main", p)) << p;
    EXPECT_FALSE(allowed("tray-menu", p)) << p;
  }
  for (std::string_view p : {"window:hide", "window:show", "window:set-size", "window:set-title", "", "window:"}) {
    EXPECT_FALSE(allowed("main", p)) << p;
  }
}

TEST(ContextValues, IdentityWindowAndPlugins) {
  auto built = build();
  ASSERT_TRUE(built) << built.error();
  const AppContext& c = *built;
  EXPECT_EQ(c.identity.product_name, "Tarnwick");
  EXPECT_EQ(c.identity.main_binary_name, "tarnwick");
  EXPECT_EQ(c.identity.identifier, "com.tarnwick.app");
  EXPECT_EQ(c.identity.version, kVersion);  // the project's, not a copy
  EXPECT_EQ(c.identity.description.size(), 71u);
  EXPECT_EQ(c.identity.authors, "");
  EXPECT_EQ(c.version, parse_version(kVersion).value());
  EXPECT_EQ(c.build_settings.dev_port, 3041);
  EXPECT_EQ(c.build_settings.frontend_dist, "../dist");

  const WindowConfig& w = c.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tarnwick");
  EXPECT_EQ(w.width, 960);
  EXPECT_EQ(w.height, 640);
  EXPECT_EQ(w.min_width, 640);
  EXPECT_EQ(w.min_height, 420);
  // No upper size and no fixed position are configured; a nonzero value in one of these fails the
  // line.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_TRUE(w.hidden_title);
  EXPECT_EQ(w.title_bar_style, "Overlay");
  EXPECT_TRUE(w.create && w.decorations && w.resizable && w.minimizable && w.maximizable && w.closable && w.visible &&
              w.focus);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.transparent || w.always_on_top || w.skip_taskbar);

  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/updates/tarnwick/latest.json"));
  // A build may carry no key, but a key that is present must have its full 152 characters, so one
  // cut short fails.
  EXPECT_TRUE(c.updater.pubkey.empty() || c.updater.pubkey.size() == 152);
  ASSERT_EQ(c.deep_link.desktop_schemes.size(), 1u);
  EXPECT_EQ(c.deep_link.desktop_schemes[0], "tarnwick");
}

TEST(ContextValues, AssetNamesAndScriptHashes) {
  const AppContext& c = detail::compiled();
  // "/assets/NAME-HASH8.EXT" → "NAME.EXT", or empty when the key has another shape.
  auto shape = [](std::string_view key) -> std::string {
    if (!key.starts_with("/assets/")) return {};
    key.remove_prefix(8);
    size_t dot = key.rfind('.');
    // The hash is eight characters, so its dash stands nine before the dot. In "main-ABCDEFGH.js"
    // the dot is at 13 and the dash at 4. A dot below 10 would leave no name, or make the
    // subtraction wrap round.
    if (dot == std::string_view::npos || dot < 10 || key[dot - 9] != '-') return {};
    size_t dash = dot - 9;
    // The hash may itself contain a dash, and so may a name such as "pinyin-pro"; that is why the
    // dash is found by counting back from the dot and not by searching.
    for (char ch : key.substr(dash + 1, 8))
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-') return {};
    std::string name(key.substr(0, dash)), ext(key.substr(dot + 1));
    bool known = name == "main" || name == "tokens" || name == "trayMenu" || name == "pinyin-pro";
    return known && (ext == "js" || ext == "css") ? name + "." + ext : std::string();
  };
  // A multiset keeps repeats, so two builds of one script under different hashes show up as an
  // extra "main.js".
  std::multiset<std::string> shapes;
  for (const Asset& a : c.assets) {
    std::string key(a.key);
    if (key == "/index.html" || key == "/tray-menu.html") {
      shapes.insert(key);
      continue;
    }
    std::string sh = shape(key);
    ASSERT_FALSE(sh.empty()) << key;
    shapes.insert(sh);
  }
  const std::multiset<std::string> want = {"/index.html", "/tray-menu.html", "main.js",     "main.css",
                                           "tokens.js",   "tokens.css",      "trayMenu.js", "pinyin-pro.js"};
  EXPECT_EQ(shapes, want);

  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so both 0
  // and 1 are good.
  ASSERT_EQ(sodium_init() >= 0, true);
  std::set<std::string> expected;
  for (const Asset& a : c.assets) {
    if (!a.key.ends_with(".js")) continue;
    // The hash covers the uncompressed script, since a browser checks a Content-Security-Policy
    // hash against the decoded text. The single quotes added below are part of that syntax.
    std::string body = dist_file(a.key);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    expected.insert("'sha256-" + std::string(b64) + "'");
  }
  std::set<std::string> got;
  for (std::string_view h : c.script_hashes) {
    // Eight characters for the opening quote and "sha256-", 44 for the base64 of 32 bytes, and one
    // for the closing quote.
    EXPECT_EQ(h.size(), 53u);
    got.insert(std::string(h));
  }
  // Counted on the list itself, because the set above would hide a repeated hash.
  EXPECT_EQ(c.script_hashes.size(), 4u);
  EXPECT_EQ(got, expected);
}

// The program reads its version and per-user folder names from the same
// values the context carries.
TEST(ContextValues, TheProgramUsesTheContextsVersionAndIdentifier) {
  const AppContext& c = detail::compiled();
  EXPECT_EQ(updater::package_version(), c.identity.version);
  EXPECT_EQ(std::string_view(user_dirs::kIdentifier), c.identity.identifier);
}

TEST(ContextValues, DefaultIcon) {
  const Icon& icon = detail::compiled().default_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels of four bytes each. The check must stop the test, as the lines below index into
  // the data.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba[3], 0);                        // a transparent corner
  // Row 16, column 3: pixel 515, whose alpha is byte 2063.
  EXPECT_EQ(icon.rgba[(16 * 32 + 3) * 4 + 3], 255);  // an opaque edge of the square
}

TEST(ContextValues, VersionParsing) {
  struct Case {
    std::string_view text;
    bool ok;
    Version want;
  };
  // Leading zeros are refused in the three numbers and in an all-digit pre-release part ("01"),
  // but accepted in a part with a letter ("0a") and in build data ("001"). The 20-digit number is
  // too large for 64 bits and must be refused, not wrapped.
  const Case cases[] = {
      {"0.1.0", true, {0, 1, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.2.3-rc.1+b5", true, {1, 2, 3, "rc.1", "b5"}},
      {"1.2.3+001", true, {1, 2, 3, "", "001"}},
      {"1.2.3-0a", true, {1, 2, 3, "0a", ""}},
      {"01.2.3", false, {}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"1.2.3-", false, {}},
      {"1.2.3-01", false, {}},
      {"1.2.3-a..b", false, {}},
      {"1.2.3+", false, {}},
      {"a.b.c", false, {}},
      {"", false, {}},
      {" 1.2.3", false, {}},
      {"1.-2.3", false, {}},
      {"99999999999999999999.0.0", false, {}},
  };
  for (const Case& c : cases) {
    auto v = parse_version(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    // Compares fields only when parsing succeeded as expected; a wrong outcome is already reported
    // above, and an empty result must not be dereferenced.
    if (v && c.ok) {
      EXPECT_EQ(*v, c.want) << c.text;
    }
  }
}

}  // namespace
}  // namespace tw::context
