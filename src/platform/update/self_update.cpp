/*
 * Drives an update in separate steps: make turns settings into an Updater, check picks a newer
 * Release from the feed, download fetches and verifies its archive, and install unpacks it. The
 * steps share only the values passed along, so the caller keeps the order. install makes no
 * signature check of its own and must be given bytes that download returned. restarter is to be
 * called before an install, and the function it returns afterwards.
 */
#include "platform/update/self_update.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "platform/http_fetch.h"
#include "platform/spawn.h"
#include "platform/update/archive_install.h"
#include "support/json_value.h"
#include "support/os.h"

namespace tw::self_update {

namespace {

struct ManifestEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Kept as raw values by target name; parse_manifest converts only the wanted entry to
  // ManifestEntry.
  std::map<std::string, json::Value> platforms;
};

}  // namespace
}  // namespace tw::self_update

// The namespaces are closed above because these macros are used at global scope with fully
// qualified names.
TW_JSON_RECORD_AS(tw::self_update::ManifestEntry, "ManifestEntry",
                  json::required("url", &tw::self_update::ManifestEntry::url),
                  json::required("signature", &tw::self_update::ManifestEntry::signature));
TW_JSON_RECORD_AS(tw::self_update::Manifest, "Manifest", json::required("version", &tw::self_update::Manifest::version),
                  json::field("notes", &tw::self_update::Manifest::notes),
                  json::field("pub_date", &tw::self_update::Manifest::pub_date),
                  json::required("platforms", &tw::self_update::Manifest::platforms));

namespace tw::self_update {

namespace {

// The .minisig text carried in the manifest, checked for form.
std::expected<std::string, std::string> signature_text(std::string_view b64) {
  if (b64.empty()) return std::unexpected("the release is not signed");
  // Line breaks are skipped because Base64 tools often wrap their output; other stray characters
  // still fail.
  auto text = minisign::base64_decode(b64, "\r\n");
  if (!text) return std::unexpected("the release signature is not valid Base64");
  // Parsed only to reject a malformed signature before any download; the text is what gets kept,
  // and download parses it again.
  if (auto s = minisign::parse_signature(*text); !s) return std::unexpected(s.error());
  return std::move(*text);
}

}  // namespace

std::expected<Updater, std::string> make(Settings settings) {
  if (settings.endpoints.empty()) return std::unexpected("no update endpoint configured");
  // Every endpoint must pass, so one bad address refuses the whole configuration even if the
  // others are usable.
  for (const auto& e : settings.endpoints)
    if (auto ok = http_fetch::check_url(e); !ok) return std::unexpected("invalid update endpoint: " + ok.error());
  auto key = minisign::decode_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto cur = semver::parse(settings.current_version);
  if (!cur) return std::unexpected("invalid current version: " + cur.error());
  // The parsed version owns its strings, so moving the settings away does not disturb it.
  return Updater{std::move(settings), *key, std::move(*cur)};
}

std::expected<Release, std::string> parse_manifest(std::string_view text, std::string_view target) {
  auto m = json::read<Manifest>(text);
  if (!m) return std::unexpected("invalid release manifest: " + m.error());
  if (auto v = semver::parse(m->version); !v)
    return std::unexpected("invalid release manifest: version `" + m->version + "`: " + v.error());
  auto it = m->platforms.find(std::string(target));
  if (it == m->platforms.end())
    return std::unexpected("the release manifest has no entry for platform `" + std::string(target) + "`");
  auto entry = json::from_value<ManifestEntry>(it->second);
  if (!entry)
    return std::unexpected("invalid release manifest: platform `" + std::string(target) + "`: " + entry.error());
  if (auto ok = http_fetch::check_url(entry->url); !ok)
    return std::unexpected("invalid release manifest: download address: " + ok.error());
  auto sig = signature_text(entry->signature);
  if (!sig) return std::unexpected("invalid release manifest: " + sig.error());
  return Release{std::move(m->version), std::move(m->notes), std::move(m->pub_date), std::move(entry->url),
                 std::move(*sig)};
}

std::expected<std::optional<Release>, std::string> check(const Updater& u) {
  http_fetch::Options opts;
  opts.total_timeout_s = 30;
  opts.max_bytes = kMaxManifest;
  opts.accept = "application/json";
  std::string last;
  // A failed request or a status outside 200 to 299 moves on to the next endpoint. The first one
  // to answer with success decides: an invalid manifest there is an error, and later endpoints are
  // not asked.
  for (const auto& endpoint : u.settings.endpoints) {
    auto r = http_fetch::get(endpoint, opts);
    if (!r) {
      last = "cannot fetch the release manifest: " + r.error();
      continue;
    }
    if (r->status < 200 || r->status > 299) {
      last = fmt::format("the release manifest request failed with status {}", r->status);
      continue;
    }
    auto rel = parse_manifest(r->body, u.settings.target);
    if (!rel) return std::unexpected(rel.error());
    auto offered = semver::parse(rel->version);  // checked by parse_manifest
    // Equal and older versions both mean no update. Build metadata does not count: with 1.4.0
    // running, 1.4.0+2 is not offered, while 1.4.1 is.
    if (semver::compare(*offered, u.current) <= 0) return std::optional<Release>{};
    return std::optional<Release>{std::move(*rel)};
  }
  // Every endpoint failed, and the reason is the last one's. make refuses an empty list, so the
  // loop has run at least once.
  return std::unexpected(last);
}

std::expected<std::string, std::string> download(const Updater& u, const Release& r, const DownloadHooks& hooks) {
  // Done before the transfer, so a malformed signature costs no download.
  auto parsed = minisign::parse_signature(r.signature);
  if (!parsed) return std::unexpected(parsed.error());
  http_fetch::Options opts;
  opts.max_bytes = u.settings.max_download;
  opts.min_bytes_per_s = u.settings.min_download_rate;
  opts.stall_timeout_s = u.settings.min_rate_window_s;
  opts.accept = "application/octet-stream";
  auto resp = http_fetch::get(r.url, opts, hooks.on_chunk);
  if (!resp) return std::unexpected("download failed: " + resp.error());
  if (resp->status < 200 || resp->status > 299)
    return std::unexpected(fmt::format("download failed with status {}", resp->status));
  // Runs only after a successful status; the bytes are still unverified at this point.
  if (hooks.on_finish) hooks.on_finish();
  // The whole archive is held in memory and handed out only past this check, so a caller never
  // receives unverified bytes.
  if (auto ok = minisign::verify(u.key, *parsed, resp->body); !ok) return std::unexpected(ok.error());
  return std::move(resp->body);
}

std::expected<void, std::string> install(const Updater& u, std::string_view bytes) {
  if (u.settings.install_dir.empty()) return std::unexpected("no install folder configured");
  // The unpacking limits stay at their defaults, 4 GiB of file data and 200000 entries;
  // max_download bounds only the compressed archive.
  archive_install::InstallOptions opts;
  opts.required_file = u.settings.required_file;
  return archive_install::install(bytes, u.settings.install_dir, opts);
}

std::string program_path() {
  auto exe = os::readlink_at(AT_FDCWD, "/proc/self/exe");
  return exe ? std::move(*exe) : std::string();
}

std::function<std::string()> restarter() {
  // The path is read when restarter is called, not when the returned function runs. An unreadable
  // path is reported only on that later call.
  return [program = program_path()]() -> std::string {
    if (program.empty()) return "the running program's path is unknown";
    // execve takes non-const argument pointers, and the captured string is const here, so a local
    // copy supplies them.
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    // Started afresh, it sets its own helpers' tuning again.
    std::vector<char*> envp = spawn::child_environment();
    ::execve(path.c_str(), argv, envp.data());
    // Reached only if execve failed; on success the new program has replaced this one under the
    // same process id.
    return "cannot start " + program + ": " + os::error_text(errno);
  };
}

}  // namespace tw::self_update
