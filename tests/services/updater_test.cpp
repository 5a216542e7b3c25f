// The updater end to end: a minisign-signed feed served over loopback HTTP,
// the five commands through the real dispatcher, the "update-state" events,
// and installation into a test install folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "helpers/harness.h"
#include "helpers/process.h"
#include "helpers/temp.h"
#include "helpers/update_feed.h"
#include "platform/update/minisign.h"
#include "services/lib.h"
#include "services/updater.h"

namespace tw {
namespace {

using test::TempDir;

// Must match the place under the feed folder where publish() writes the manifest.
constexpr const char* kManifestPath = "/updates/tarnwick/latest.json";

// Serves one file to one client over loopback with its length announced,
// holding back everything after the first `gate` bytes until released, so
// a test can look at the download while it is under way. With `drip`, one
// byte of the rest goes out every `drip` while held back.
class GatedServer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back for
  // url(). Listening starts before the thread does, which lets a client connect as soon as the
  // constructor returns.
  GatedServer(std::string body, size_t gate, std::chrono::milliseconds drip = {})
      : body_(std::move(body)), gate_(gate), drip_(drip) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Stops at the first step that fails. No thread is started then, and ok() tells the test.
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port_ = ntohs(a.sin_port);
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  // The order matters. Releasing first frees a serve() that waits at the gate, the shutdown wakes
  // one still waiting in accept, and the socket is closed only after the join, when the thread can
  // no longer use it.
  ~GatedServer() {
    release();
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Called by tests and again by the destructor; call_once is needed because a promise throws when
  // it is set twice.
  void release() {
    std::call_once(released_, [this] { gate_open_.set_value(); });
  }

 private:
  // Handles one client and then ends. The request is read up to its blank line but not
  // interpreted, so any path gets the same body.
  void serve() {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, static_cast<size_t>(n));
    }
    // Announces the full length at once, although most of the body may be held back; progress is
    // measured against this number.
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body_.size()) +
        "\r\nConnection: close\r\n\r\n";
    send_all(c, head);
    send_all(c, std::string_view(body_).substr(0, gate_));
    auto open = gate_open_.get_future();
    // Index of the next byte to send. `gate_` must not exceed the body's length, or taking the
    // rest would throw.
    size_t at = gate_;
    // The timed wait is both the pause between bytes and the check for a release. A release ends
    // the loop, and the remainder then goes out in one piece.
    if (drip_.count() > 0)
      while (at < body_.size() && open.wait_for(drip_) == std::future_status::timeout)
        send_all(c, std::string_view(body_).substr(at++, 1));
    // Also reached when dripping has used up the body; the remainder is then empty, and the
    // connection stays open until the release.
    open.wait();
    send_all(c, std::string_view(body_).substr(at));
    ::close(c);
  }
  // send() may take only part of the data, so the loop goes on with what is left. MSG_NOSIGNAL
  // turns writing to a client that has gone into an error instead of a SIGPIPE that would end the
  // test program.
  static void send_all(int c, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(c, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }
  std::string body_;
  size_t gate_;
  std::chrono::milliseconds drip_;
  int fd_ = -1;
  uint16_t port_ = 0;
  bool ok_ = false;
  std::promise<void> gate_open_;
  std::once_flag released_;
  std::thread thread_;
};

// Gives each test an empty feed folder served over HTTP and an install folder holding an old
// program. The two signing keys are made once for the whole suite: `key_` is the one whose public
// half goes into the settings, `other_` signs releases that must be rejected.
class UpdaterFlow : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    keys_ = new TempDir();
    key_ = new test::SigningKey(test::make_signing_key(keys_->path(), "k"));
    other_ = new test::SigningKey(test::make_signing_key(keys_->path(), "other"));
  }
  // The key folder goes last, after the objects made from it.
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
    delete keys_;
  }

  // The shared keys are checked here because a failed ASSERT in SetUp skips the test's body and
  // names the cause.
  void SetUp() override {
    ASSERT_TRUE(key_->ok && other_->ok) << "minisign could not make a key pair";
    ASSERT_TRUE(server.ok()) << "the loopback feed did not start";
    test::make_dirs(feed / "updates/tarnwick");
    install = tmp / "installed/tarnwick";
    test::make_dirs(install);
    test::write_file(install + "/tarnwick", "old program");
  }

  // Settings under which an update succeeds. Tests change single fields of the copy to provoke one
  // failure at a time.
  updater::Config config() const {
    updater::Config c;
    c.endpoints = {server.url(kManifestPath)};
    c.pubkey = key_->pub_base64();
    c.install_dir = install;
    c.required_file = "tarnwick";
    return c;
  }

  // A harness with the start-up's shared objects and this feed's settings.
  std::unique_ptr<test::Harness> harness(updater::Config c) const {
    return std::make_unique<test::Harness>(std::move(c));
  }

  // Packs an application folder holding the program (unless `with_program`
  // is false) and 2 MB of noise, so the download takes many chunks.
  std::string make_archive(const std::string& name, bool with_program = true) {
    std::string app = tmp / ("src-" + name) + "/tarnwick-new";
    test::make_dirs(app);
    if (with_program) test::write_file(app + "/tarnwick", "new program");
    // 2 << 20 is 2097152 bytes. They are pseudo-random, so gzip cannot shrink them and the archive
    // really stays that large; the fixed seed makes every run pack the same bytes.
    std::string noise(2 << 20, '\0');
    std::mt19937 rng(7);
    for (auto& c : noise) c = static_cast<char>(rng());
    test::write_file(app + "/payload.bin", noise);
    std::string out = feed / name;
    // The archive is written straight into the feed folder, so it can be downloaded from the
    // server's root under `name`.
    EXPECT_TRUE(test::make_tar_gz(app, out));
    return out;
  }

  // Writes the manifest and nothing else: the archive need not exist or match its signature, which
  // is what the failure cases rely on. A new call replaces the earlier release.
  void publish(const std::string& version, const std::optional<std::string>& notes, const std::string& file_name,
               const std::string& minisig) {
    json::Value m = json::Value::object();
    m["version"] = version;
    // Left out entirely when there are no notes, instead of being written as null.
    if (notes) m["notes"] = *notes;
    m["pub_date"] = "2026-12-16T00:00:00Z";
    // The signature file's text has several lines, so it is carried as Base64 in a single string.
    m["platforms"]["linux-x86_64"] = {{"url", server.url("/" + file_name)},
                                      {"signature", minisign::base64_encode(minisig)}};
    test::write_file(feed / "updates/tarnwick/latest.json", m.dump());
  }

  // Publishes a properly signed release `version` and returns its archive.
  std::string publish_signed(const std::string& version, const std::optional<std::string>& notes = std::nullopt) {
    std::string name = "tarnwick-" + version + ".tar.gz";
    std::string archive = make_archive(name);
    // Signing comes after packing, since the signature covers the finished archive's bytes.
    publish(version, notes, name, key_->sign(archive, "timestamp:1 file:" + name));
    return archive;
  }

  // Reduces the event list to its phases, so a test can compare the whole course at once. It also
  // checks in passing that no other event was sent.
  static std::vector<std::string> phases(const test::Harness& h) {
    std::vector<std::string> out;
    for (const auto& [ev, payload] : h.events()) {
      EXPECT_EQ(ev, "update-state");
      out.push_back((*json::parse(payload))["phase"]);
    }
    return out;
  }

  // The returned predicate owns its copy of the phase and may outlive the argument.
  static std::function<bool(const json::Value&)> phase_is(std::string p) {
    return [p](const json::Value& v) { return v["phase"] == p; };
  }

  static inline TempDir* keys_ = nullptr;
  static inline test::SigningKey* key_ = nullptr;
  static inline test::SigningKey* other_ = nullptr;
  TempDir tmp;
  // Declared before the server, whose initializer needs the path. Members are destroyed in reverse
  // order, so the server stops before its folder is removed.
  TempDir feed;
  test::HttpDirServer server{feed.path()};
  std::string install;
};

// A start-up that did not register the updater's shared state stops at
// once with a text naming it, before logging, checks or the watcher start.
TEST(UpdaterStartUp, RefusedWithoutTheSharedState) {
  TempDir tmp;
  ShellPorts ports;
  // Gives the start-up a log folder that it could use, so the absence of that folder at the end
  // shows that logging never began.
  ports.app_log_dir = [dir = tmp / "logs"]() -> std::expected<std::string, std::string> { return dir; };
  auto app = std::make_shared<App>(std::move(ports));
  auto r = lib::setup_hook(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "shared state tw::UpdaterState was never registered");
  EXPECT_FALSE(test::exists(tmp / "logs"));
}

// With no offer and no download, the state is complete but idle, and both actions are refused with
// their own texts. None of the five calls sends an event.
TEST_F(UpdaterFlow, CommandsBeforeAnyCheck) {
  auto h = harness(config());
  auto idle = h->call("update_state");
  EXPECT_TRUE(idle.ok);
  EXPECT_EQ(idle.json,
            R"({"phase":"idle","version":null,"currentVersion":"0.1.0","percent":0.0,"error":null,"notes":null})");
  EXPECT_EQ(h->call("update_version").json, "\"0.1.0\"");
  auto no_offer = h->call("update_download_start");
  EXPECT_FALSE(no_offer.ok);
  EXPECT_EQ(no_offer.json, "\"no available update to download\"");
  auto no_download = h->call("update_install");
  EXPECT_FALSE(no_download.ok);
  EXPECT_EQ(no_download.json, "\"no downloaded update to install\"");
  EXPECT_TRUE(h->events().empty());
}

TEST_F(UpdaterFlow, NothingNewerIsUpToDate) {
  // The same version, a lower one, a pre-release of the present one and the same version with
  // build metadata. By semantic versioning a pre-release ranks below its release, and build
  // metadata does not count. The loop takes a new harness each time, so the empty event list
  // belongs to that version alone.
  for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1", "0.1.0+rebuild"}) {
    auto h = harness(config());
    publish_signed(version);
    auto r = h->call("update_check_now");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.json, R"({"status":"up-to-date","version":null,"currentVersion":"0.1.0","error":null})") << version;
    EXPECT_TRUE(h->events().empty()) << version;
    EXPECT_EQ(h->ok("update_state")["phase"], "idle");
  }
}

TEST_F(UpdaterFlow, VersionNumbersOfAnyLengthAreComparedByValue) {
  // The first part is too large for a 64-bit integer, so a comparison through such a type would
  // overflow or refuse it.
  const std::string huge = "99999999999999999999999.999999999999999999.99999999999999999";
  auto h = harness(config());
  publish_signed(huge);
  EXPECT_EQ(h->call("update_check_now").json,
            R"({"status":"available","version":")" + huge + R"(","currentVersion":"0.1.0","error":null})");
  auto below = harness(config());
  // The last part is huge, but 0.0 ranks below 0.1 before that part is even looked at.
  publish_signed("0.0.99999999999999999999");
  EXPECT_EQ(below->ok("update_check_now")["status"], "up-to-date");
}

// Follows one release all the way: check, offer, download, second check, install. The reply, the
// event and the stored state are compared at the offer, because all three must tell the same
// story.
TEST_F(UpdaterFlow, OfferDownloadAndInstall) {
  auto h = harness(config());
  test::LogCapture logs;
  publish_signed("0.2.0", "Faster panes");

  EXPECT_EQ(h->call("update_check_now").json,
            R"({"status":"available","version":"0.2.0","currentVersion":"0.1.0","error":null})");
  const char* available =
      R"({"phase":"available","version":"0.2.0","currentVersion":"0.1.0","percent":0.0,"error":null,"notes":"Faster panes"})";
  ASSERT_EQ(h->events().size(), 1u);
  EXPECT_EQ(h->events()[0].second, available);
  EXPECT_EQ(h->call("update_state").json, available);
  auto offered = logs.with_message("update available, waiting for user confirm");
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].level, log::Level::Info);
  EXPECT_EQ(offered[0].target, "tarnwick::updater");
  EXPECT_EQ(offered[0].field("version"), "0.2.0");

  auto started = h->ok("update_download_start");
  EXPECT_EQ(started["version"], "0.2.0");
  // The download runs in the background and may be done before the reply is built, so either phase
  // is right here.
  EXPECT_TRUE(started["phase"] == "downloading" || started["phase"] == "ready") << started.dump();
  // The offer was taken: a second start has nothing to download.
  EXPECT_EQ(h->err("update_download_start"), "no available update to download");

  // The reply came before the end of the download, so the test waits for the event.
  auto ready = h->wait_event("update-state", phase_is("ready"));
  ASSERT_TRUE(ready);
  EXPECT_EQ(
      ready->dump(),
      R"({"phase":"ready","version":"0.2.0","currentVersion":"0.1.0","percent":100.0,"error":null,"notes":null})");
  // One event per phase, none per chunk.
  EXPECT_EQ(phases(*h), (std::vector<std::string>{"available", "downloading", "ready"}));
  EXPECT_EQ(logs.with_message("update download finished").size(), 1u);
  EXPECT_EQ(logs.with_message("update downloaded, ready to install").size(), 1u);

  // A check finding the release again re-offers it; the download is kept.
  EXPECT_EQ(h->ok("update_check_now")["status"], "available");
  EXPECT_EQ(h->ok("update_state")["phase"], "available");

  // The phase is "available" again after the second check, yet the install succeeds: it depends on
  // the kept download, not on the phase.
  auto installed = h->call("update_install");
  EXPECT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(installed.json, "null");
  EXPECT_EQ(h->restarts(), 1);
  EXPECT_EQ(test::read_file(install + "/tarnwick"), "new program");
  EXPECT_TRUE(test::exists(install + "/payload.bin"));
  EXPECT_EQ(logs.with_message("installing update").at(0).field("version"), "0.2.0");
  // The install used up the download, so a repeat finds nothing.
  EXPECT_EQ(h->err("update_install"), "no downloaded update to install");
}

// Calls the layer below the commands directly, since the events and the state do not show single
// chunks.
TEST_F(UpdaterFlow, DownloadReportsChunksAgainstTheAnnouncedLength) {
  std::string archive = publish_signed("0.2.0");
  std::string bytes = test::read_file(archive);
  auto u = self_update::make({{server.url(kManifestPath)},
                              key_->pub_base64(),
                              "0.1.0",
                              install,
                              "",
                              "linux-x86_64",
                              self_update::kMaxDownload});
  ASSERT_TRUE(u) << u.error();
  auto release = self_update::check(*u);
  // Two questions in one: whether the check worked at all, and whether it found a newer release.
  ASSERT_TRUE(release && *release);
  uint64_t received = 0;
  size_t chunks = 0;
  std::optional<uint64_t> announced;
  bool finished_before_check = false;
  self_update::DownloadHooks hooks;
  hooks.on_chunk = [&](size_t n, std::optional<uint64_t> total) {
    received += n;
    ++chunks;
    announced = total;
  };
  // Notes whether all bytes had been counted when the finish hook ran; it would stay false if the
  // hook came before the last chunk.
  hooks.on_finish = [&] { finished_before_check = received == bytes.size(); };
  auto got = self_update::download(*u, **release, hooks);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, bytes);
  EXPECT_EQ(received, bytes.size());
  // More than one chunk is needed for the counting to mean anything, which the 2 MB of noise
  // provides.
  EXPECT_GT(chunks, 1u);
  EXPECT_EQ(announced, bytes.size());
  EXPECT_TRUE(finished_before_check);
}

// A server sending a byte at a time would hold a download open for days:
// one that stays below the minimum rate over the window fails.
TEST_F(UpdaterFlow, ADownloadBelowTheMinimumRateFails) {
  // Pins the defaults, because the test itself uses a shorter window.
  EXPECT_EQ(self_update::Settings{}.min_download_rate, 1024);
  EXPECT_EQ(self_update::Settings{}.min_rate_window_s, 30);
  std::string bytes = test::read_file(publish_signed("0.2.0"));
  // After the first 100 bytes, one byte every 50 ms makes about 20 bytes a second, far below 1024.
  // The connection is never idle for long, so only a rate limit can end it.
  GatedServer slow(bytes, 100, std::chrono::milliseconds(50));
  ASSERT_TRUE(slow.ok());
  self_update::Settings s{{server.url(kManifestPath)}, key_->pub_base64(), "0.1.0", install, "", "linux-x86_64",
                          self_update::kMaxDownload};
  // Shortened from 30 seconds to keep the test quick.
  s.min_rate_window_s = 2;
  auto u = self_update::make(s);
  ASSERT_TRUE(u) << u.error();
  auto release = self_update::check(*u);
  ASSERT_TRUE(release && *release);
  // The release comes from the ordinary feed; only the address in this copy is turned to the slow
  // server.
  self_update::Release r = **release;
  r.url = slow.url("/slow.tar.gz");
  auto got = self_update::download(*u, r, {});
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error(), ::testing::StartsWith("download failed: "));
  EXPECT_THAT(got.error(), ::testing::HasSubstr("too slow"));
}

// Each row publishes a release that is offered normally and then fails during the download or its
// verification. `want` is the beginning of the error text, as some messages go on with details.
TEST_F(UpdaterFlow, FailedDownloadsEndInErrorAndOfferAgain) {
  struct Case {
    const char* name;
    std::function<void(UpdaterFlow&)> publish;
    uint64_t cap;
    std::string want;
  } cases[] = {
      {"tampered archive",
       [](UpdaterFlow& t) {
         std::string a = t.publish_signed("0.2.0");
         // One byte appended after signing is enough to break the signature.
         std::ofstream(a, std::ios::app) << "x";
       },
       self_update::kMaxDownload, "signature verification failed"},
      {"signed by another key",
       [](UpdaterFlow& t) {
         std::string a = t.make_archive("other.tar.gz");
         // A valid signature, but made with a key that the settings do not name.
         t.publish("0.2.0", std::nullopt, "other.tar.gz", other_->sign(a, "c"));
       },
       self_update::kMaxDownload, "signature was made with key"},
      {"edited trusted comment",
       [](UpdaterFlow& t) {
         std::string a = t.make_archive("c.tar.gz");
         std::string sig = key_->sign(a, "timestamp:1");
         size_t at = sig.find("timestamp:1");
         // Replaces 11 characters by 11, so the file keeps its form. The archive's own signature
         // still holds; only the second one, which covers the trusted comment, no longer fits.
         sig.replace(at, 11, "timestamp:9");
         t.publish("0.2.0", std::nullopt, "c.tar.gz", sig);
       },
       self_update::kMaxDownload, "trusted comment signature verification failed"},
      {"missing archive",
       [](UpdaterFlow& t) {
         std::string a = t.make_archive("gone.tar.gz");
         t.publish("0.2.0", std::nullopt, "gone.tar.gz", key_->sign(a, "c"));
         // Removed only after signing, which needs the file.
         std::filesystem::remove(a);
       },
       self_update::kMaxDownload, "download failed with status 404"},
      {"over the size cap", [](UpdaterFlow& t) { t.publish_signed("0.2.0"); }, 1000,
       "download failed: reply is larger than 1000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = config();
    cfg.max_download = c.cap;
    auto h = harness(cfg);
    test::LogCapture logs;
    c.publish(*this);
    ASSERT_EQ(h->ok("update_check_now")["status"], "available");
    h->ok("update_download_start");
    auto failed = h->wait_event("update-state", phase_is("error"));
    ASSERT_TRUE(failed);
    EXPECT_TRUE((*failed)["error"].get<std::string>().starts_with(c.want)) << failed->dump();
    EXPECT_EQ((*failed)["version"], "0.2.0");
    EXPECT_EQ((*failed)["percent"], 0.0);
    // What a window learns from the event and what it gets by asking later must be the same.
    EXPECT_EQ(h->ok("update_state"), *failed);
    auto rec = logs.with_message("update download failed");
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].level, log::Level::Error);
    EXPECT_EQ(rec[0].field("err"), (*failed)["error"].get<std::string>());
    // Nothing was kept, and the offer is back for a retry.
    EXPECT_EQ(h->err("update_install"), "no downloaded update to install");
    EXPECT_EQ(h->ok("update_download_start")["version"], "0.2.0");
    // Waits for the second error event; the first one is already in the list and would match at
    // once.
    ASSERT_TRUE(h->wait_event("update-state", phase_is("error"), 2));
    EXPECT_EQ(phases(*h), (std::vector<std::string>{"available", "downloading", "error", "downloading", "error"}));
    // None of the failures may touch the installed program.
    EXPECT_EQ(test::read_file(install + "/tarnwick"), "old program");
  }
}

// These rows fail before anything is offered, either in the settings or in the manifest. `setup`
// changes one of the two, `log` is the expected record and `want` the exact error text.
TEST_F(UpdaterFlow, UnusableSettingsOrFeedFailEveryCheck) {
  struct Case {
    const char* name;
    std::function<void(updater::Config&, UpdaterFlow&)> setup;
    std::string log, want;
  } cases[] = {
      {"no public key", [](updater::Config& c, UpdaterFlow&) { c.pubkey.clear(); }, "updater unavailable",
       "no update public key configured"},
      {"malformed public key", [](updater::Config& c, UpdaterFlow&) { c.pubkey = "RWQ not a key"; },
       "updater unavailable", "invalid public key: not valid Base64"},
      {"cut key line",
       [](updater::Config& c, UpdaterFlow&) {
         std::string text = *minisign::base64_decode(c.pubkey);
         // Keeps the first line, its newline and 20 characters of the key line. Base64 turns 4
         // characters into 3 bytes, so 20 of them give the 15 bytes named in the message.
         c.pubkey = minisign::base64_encode(text.substr(0, text.find('\n') + 21) + "\n");
       },
       "updater unavailable", "invalid public key: key line has 15 bytes, expected 42"},
      {"no endpoint", [](updater::Config& c, UpdaterFlow&) { c.endpoints.clear(); }, "updater unavailable",
       "no update endpoint configured"},
      {"file endpoint", [](updater::Config& c, UpdaterFlow&) { c.endpoints = {"file:///etc/hostname"}; },
       "updater unavailable", "invalid update endpoint: only http and https addresses are allowed"},
      {"no manifest", [](updater::Config&, UpdaterFlow&) {}, "update check failed",
       "the release manifest request failed with status 404"},
      {"no entry for this platform",
       [](updater::Config&, UpdaterFlow& t) {
         // A newer version is announced, but only for another platform, so the version alone must
         // not lead to an offer.
         test::write_file(t.feed / "updates/tarnwick/latest.json",
                          R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"http://h/x","signature":"x"}}})");
       },
       "update check failed", "the release manifest has no entry for platform `linux-x86_64`"},
      {"unsigned release", [](updater::Config&, UpdaterFlow& t) { t.publish("0.2.0", std::nullopt, "x.tar.gz", ""); },
       "update check failed", "invalid release manifest: the release is not signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the manifest left by the row before, on which the "no manifest" row depends. Removing
    // a file that does not exist is no error.
    std::filesystem::remove(feed / "updates/tarnwick/latest.json");
    auto cfg = config();
    // Runs before the harness is built, since the harness takes its settings at construction.
    c.setup(cfg, *this);
    auto h = harness(cfg);
    test::LogCapture logs;
    // A failed check is still a successful command: the error is part of the reply. No event is
    // sent and the phase stays idle, so a failed check does not disturb the windows.
    auto r = h->ok("update_check_now");
    EXPECT_EQ(r.dump(),
              json::Value({{"status", "error"}, {"version", nullptr}, {"currentVersion", "0.1.0"}, {"error", c.want}})
                  .dump());
    auto rec = logs.with_message(c.log);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].level, log::Level::Warn);
    EXPECT_EQ(rec[0].field("err"), c.want);
    EXPECT_TRUE(h->events().empty());
    EXPECT_EQ(h->ok("update_state")["phase"], "idle");
  }
}

// The archive is correctly signed but lacks the program, so it passes the download and is refused
// only when unpacked for the install.
TEST_F(UpdaterFlow, FailedInstallKeepsThePhaseAndDropsTheDownload) {
  auto h = harness(config());
  test::LogCapture logs;
  std::string archive = make_archive("broken.tar.gz", false);
  publish("0.2.0", std::nullopt, "broken.tar.gz", key_->sign(archive, "c"));
  ASSERT_EQ(h->ok("update_check_now")["status"], "available");
  h->ok("update_download_start");
  ASSERT_TRUE(h->wait_event("update-state", phase_is("ready")));

  EXPECT_EQ(h->err("update_install"), "invalid update archive: it has no file `tarnwick`");
  EXPECT_EQ(logs.with_message("update install failed").at(0).level, log::Level::Error);
  EXPECT_EQ(h->restarts(), 0);
  // The phase still says ready although the download is gone, so the second install is refused;
  // neither a restart nor a change to the old program took place.
  EXPECT_EQ(h->ok("update_state")["phase"], "ready");
  EXPECT_EQ(test::read_file(install + "/tarnwick"), "old program");
  EXPECT_EQ(h->err("update_install"), "no downloaded update to install");
}

TEST_F(UpdaterFlow, SchedulerAndBackgroundChecksOfferTheUpdate) {
  auto h = harness(config());
  publish_signed("0.3.0-beta.1", "beta");
  // The first check is due at once and the next an hour later, so exactly one scheduled check
  // falls within the test.
  updater::init(h->app, {std::chrono::milliseconds(0), std::chrono::hours(1)});
  auto first = h->wait_event("update-state");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["phase"], "available");
  EXPECT_EQ((*first)["version"], "0.3.0-beta.1");
  EXPECT_EQ((*first)["notes"], "beta");

  // The tray menu's action starts the same check in the background.
  EXPECT_EQ(h->call("tray_menu_action", R"({"action":"check-updates"})").json, "null");
  // Asks for the second event of any kind, as the first is still in the list. The same release is
  // announced again, not suppressed as known.
  ASSERT_TRUE(h->wait_event("update-state", {}, 2));
  EXPECT_EQ(phases(*h), (std::vector<std::string>{"available", "available"}));
}

// With no caller to reply to, a failed check can only be logged. The text appears inside
// Some("..."), quotes included, unlike the plain text that a check by command returns.
TEST_F(UpdaterFlow, FailedScheduledAndBackgroundChecksLogTheErrorInDebugForm) {
  auto cfg = config();
  cfg.pubkey.clear();
  auto h = harness(cfg);
  test::LogCapture logs;
  updater::init(h->app, {std::chrono::milliseconds(0), std::chrono::hours(1)});
  auto periodic = logs.wait_for("update periodic check failed");
  ASSERT_TRUE(periodic);
  EXPECT_EQ(periodic->level, log::Level::Warn);
  EXPECT_EQ(periodic->target, "tarnwick::updater");
  EXPECT_EQ(periodic->fields,
            (std::vector<std::pair<std::string, std::string>>{{"err", R"(Some("no update public key configured"))"}}));

  EXPECT_EQ(h->call("tray_menu_action", R"({"action":"check-updates"})").json, "null");
  auto background = logs.wait_for("update background check failed");
  ASSERT_TRUE(background);
  EXPECT_EQ(background->level, log::Level::Warn);
  EXPECT_EQ(background->target, "tarnwick::updater");
  EXPECT_EQ(background->field("err"), R"(Some("no update public key configured"))");
  EXPECT_TRUE(h->events().empty());
}

// Holds a download at a known point to read its progress. The state must report the share received
// so far, while the events show nothing between the start and the end.
TEST_F(UpdaterFlow, ProgressIsTheShareOfTheAnnouncedLengthWithoutEvents) {
  std::string archive = make_archive("gated.tar.gz");
  std::string bytes = test::read_file(archive);
  // Three tenths of the archive, rounded down to whole bytes.
  const size_t gate = bytes.size() * 3 / 10;
  GatedServer gated(bytes, gate);
  ASSERT_TRUE(gated.ok());
  // Written by hand because publish() would point the address at the ordinary server instead of
  // the gated one.
  json::Value m = json::Value::object();
  m["version"] = "0.2.0";
  m["platforms"]["linux-x86_64"] = {{"url", gated.url("/gated.tar.gz")},
                                    {"signature", minisign::base64_encode(key_->sign(archive, "c"))}};
  test::write_file(feed / "updates/tarnwick/latest.json", m.dump());

  auto h = harness(config());
  ASSERT_EQ(h->ok("update_check_now")["status"], "available");
  EXPECT_EQ(h->ok("update_download_start")["percent"], 0.0);
  // The share is worked out from the rounded byte count, so it can be slightly below 30. It is
  // compared exactly, which is possible because no further byte arrives until the release.
  const double want = static_cast<double>(gate) / static_cast<double>(bytes.size()) * 100.0;
  json::Value during;
  // Gives up after 60000 rounds of at least 1 ms, about a minute; the checks below then fail with
  // the last state seen.
  for (int i = 0; i < 60000; ++i) {  // until the held-back part is all that is missing
    during = h->ok("update_state");
    if (during["percent"].get<double>() >= want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(during["phase"], "downloading");
  EXPECT_EQ(during["percent"].get<double>(), want);
  EXPECT_EQ(phases(*h), (std::vector<std::string>{"available", "downloading"}));  // progress sends no event

  gated.release();
  auto ready = h->wait_event("update-state", phase_is("ready"));
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["percent"], 100.0);
}

}  // namespace
}  // namespace tw
