// The self-update component: reads the release manifest from the update
// feed, decides whether it offers a newer version, downloads the release
// archive with its detached minisign signature checked, and installs it.
//
// Manifest: {"version", "notes"?, "pub_date"?, "platforms": {TARGET: {"url",
// "signature"}}}, where "signature" is the Base64 of the whole .minisig file.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/update/minisign.h"
#include "platform/update/semver.h"

namespace tw::self_update {

inline constexpr const char* kTarget = "linux-x86_64";
inline constexpr uint64_t kMaxDownload = uint64_t{512} << 20;
inline constexpr uint64_t kMaxManifest = uint64_t{1} << 20;

struct Settings {
  std::vector<std::string> endpoints;  // release-manifest addresses, tried in order
  std::string pubkey;                  // the public key file, Base64-encoded
  std::string current_version;
  std::string install_dir;    // absolute; replaced on install
  std::string required_file;  // must exist in a new release (relative)
  std::string target = kTarget;
  uint64_t max_download = kMaxDownload;
  // A download that stays below this rate over the window fails: a server
  // sending a byte a second would otherwise hold it open for days.
  long min_download_rate = 1024;  // bytes a second
  long min_rate_window_s = 30;
};

// A release on offer, as the manifest describes it for this platform.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the .minisig file's text
};

// A configured component; only a usable configuration makes one.
struct Updater {
  Settings settings;
  minisign::PublicKey key;
  semver::Version current;
};

// Checks the settings: at least one http(s) endpoint, a valid public key,
// a valid current version.
std::expected<Updater, std::string> make(Settings settings);

// The manifest's release for `target`; every field checked.
std::expected<Release, std::string> parse_manifest(std::string_view text, std::string_view target);

// The newer release the feed offers, none when it offers nothing newer.
std::expected<std::optional<Release>, std::string> check(const Updater& u);

struct DownloadHooks {
  // Each received chunk: its length and the announced total, if any.
  std::function<void(size_t chunk, std::optional<uint64_t> total)> on_chunk;
  // The transfer ended (before the signature check).
  std::function<void()> on_finish;
};

// Downloads the release's archive and checks its signature; the bytes
// only when everything checked out.
std::expected<std::string, std::string> download(const Updater& u, const Release& r, const DownloadHooks& hooks = {});

// Installs verified archive bytes into the install folder.
std::expected<void, std::string> install(const Updater& u, std::string_view bytes);

// The running program's path, empty when it cannot be read. Read it at
// start-up: an install moves the running program's folder aside and
// removes it, after which the process's own link names the removed file.
std::string program_path();

// The application's restart: takes the running program's path now and,
// when called, replaces the process with the program at that path (the
// one an install put there), without arguments. Returns only on failure,
// with the reason.
std::function<std::string()> restarter();

}  // namespace tw::self_update
