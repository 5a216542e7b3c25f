// The application context: the windowed application's compiled-in
// configuration (identity, the one window, updater and deep-link settings,
// the permission set of the shell's own operations, the embedded web assets
// and the default window icon). Every value is a constant of the build,
// generated from frontend/context/app-context.json and frontend/dist by
// tools/gen_context.mjs. No GTK here: the windowed application and the test
// host both serve pages and check permissions through this module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::context {

struct Identity {
  std::string_view product_name;      // "Tarnwick": window title, package name
  std::string_view main_binary_name;  // "tarnwick"
  std::string_view version;           // the program's version (support/version.h)
  std::string_view identifier;        // "com.tarnwick.app": names the per-user folders
  std::string_view description;
  std::string_view authors;
  std::string_view short_name;
};

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre_release;  // after "-", empty when none
  std::string_view build;        // after "+", empty when none
  friend bool operator==(const Version&, const Version&) = default;
};

struct BuildSettings {
  std::string_view dev_url;        // development builds only: the page server on loopback
  std::uint16_t dev_port = 0;      // parsed from dev_url by build()
  std::string_view frontend_dist;  // relative to the configuration's folder
};

// The one window; defaults are the shell's own, the generator sets the rest.
struct WindowConfig {
  std::string_view label;
  std::string_view url;  // entry page, an embedded asset
  std::string_view title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;  // unset: the system places the window
  std::optional<double> y;
  std::string_view title_bar_style = "Visible";
  bool hidden_title = false;
  bool drag_drop_enabled = true;  // false: drops reach the page's own handlers
  bool create = true;
  bool center = false;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool zoom_hotkeys = false;
  bool incognito = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // unset: the shell's default
};

struct UpdaterConfig {
  std::span<const std::string_view> endpoints;  // release-manifest addresses
  std::string_view pubkey;                      // 152-character Base64 of a minisign public key; empty: none configured
};

struct DeepLinkConfig {
  std::span<const std::string_view> desktop_schemes;  // configured; nothing handles them
};

// One shell operation the permission set grants, and the windows it is granted to.
struct Permission {
  std::string_view family;
  std::string_view operation;
  std::span<const std::string_view> windows;
};

// One embedded file: its serving key ("/index.html"), content type and Brotli bytes.
struct Asset {
  std::string_view key;
  std::string_view content_type;
  std::span<const std::uint8_t> brotli;
  std::size_t size = 0;  // decompressed length
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows top down
};

// The page's background in each theme ("#rrggbb", its theme tokens' own),
// which the window paints until the page draws.
struct PageBackgrounds {
  std::string_view dark;
  std::string_view light;
};

struct AppContext {
  Identity identity;
  Version version;  // identity.version parsed
  BuildSettings build_settings;
  WindowConfig window;
  UpdaterConfig updater;
  DeepLinkConfig deep_link;
  std::span<const Permission> permissions;
  std::span<const Asset> assets;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'", one per script asset
  Icon default_icon;
  PageBackgrounds backgrounds;
};

// Assembles the compiled-in context and checks the values that must parse
// (version, development address, window labels of the permission set).
std::expected<AppContext, std::string> build();

// "1.2.3", "1.2.3-rc.1+b5": semantic version with numeric parts without leading zeros.
std::expected<Version, std::string> parse_version(std::string_view text);

// One served file: the key that answered, its content type and its bytes.
struct Served {
  std::string key;
  std::string content_type;
  std::string body;
};

// Answers a request path of the application's own origin from the asset
// table: "" and "/" mean "/index.html"; a path not held is tried with ".html"
// appended, then with "/index.html" appended, and falls back to the entry
// page. Bytes are decompressed on every call; an entry that does not
// decompress counts as missing. Empty only when even the entry page fails.
std::optional<Served> lookup(std::string_view path);
std::optional<Served> lookup(std::span<const Asset> assets, std::string_view path);

// Decompresses one asset; empty when its bytes are not valid Brotli of the
// recorded length.
std::optional<std::string> decompress(const Asset& asset);

// True when the permission set grants the shell operation to the window.
bool allowed(std::string_view window_label, std::string_view operation);
bool allowed(std::span<const Permission> permissions, std::string_view window_label, std::string_view operation);

// The permission name of a page's window operation ("minimize",
// "toggleMaximize", "close", "isMaximized", "startDragging"); empty for any other.
std::optional<std::string_view> window_permission(std::string_view op);

inline constexpr std::string_view kEmitPermission = "event:emit";
inline constexpr std::string_view kListenPermission = "event:listen";
inline constexpr std::string_view kUnlistenPermission = "event:unlisten";

namespace detail {
// Defined by the generated source: the raw tables, version not yet parsed.
const AppContext& compiled();
}  // namespace detail

}  // namespace tw::context
